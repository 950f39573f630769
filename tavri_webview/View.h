#pragma once

#include "tavri_common/linux/EmbeddedWindowFollower.h"
#include "tavri_webview/Request.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <map>
#include <memory>

namespace TR::GUI::WebView
{
/** The embedded browser showing the web application, with the one native
    function "query" through which the page runs our commands.

    Page events arrive on the message thread; command handlers run on
    queryPool's single thread, one at a time in arrival order. Only the top
    frame of a page on the home URL's own origin may run commands, and only
    such a page is called. Such a page also gets the microphone (see
    Permissions); new windows go to the default browser (see NewWindow). */
class View : public juce::WebBrowserComponent
{
public:
    using Handler = std::function<void (Request&)>;

    explicit View (const juce::String& url);
    ~View() override;

    /** Called with the URL of every page that finished loading. */
    std::function<void (const juce::String&)> urlLoaded = [] (const juce::String&) {};
    /** Called after urlLoaded when the finished URL contains homeURL. */
    std::function<void()> homeLoaded = [] {};
    /** Called after urlLoaded for every finished load of a page on the home
        URL's origin (the first, reloads, navigations within it). */
    std::function<void()> endpointPageLoaded = [] {};
    /** Never called by the View; the navigation bar's home button calls it. */
    std::function<void()> reloadFunc = [] {};
    /** The commands the page may run, by exact name. Filled before the first load. */
    std::map<juce::String, Handler> commandHandlers;
    /** The start page; also fixes the only origin allowed to run commands. */
    juce::String homeURL;

    bool pageAboutToLoad (const juce::String& newURL) override;
    void pageCommitted (const juce::String& url) override;
    void pageFinishedLoading (const juce::String& url) override;
    juce::var pageMessageReceived (const juce::String& message, const juce::String& pageURL) override;
    void pageMessageRefused (const juce::String& reason) override;
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;
    void newWindowAttemptingToLoad (const juce::String& newURL) override;
    bool pagePermissionRequested (const juce::String& kind, const juce::String& pageURL) override;

    /** The body of the native function "query". */
    void query (const juce::Array<juce::var>& args, const std::function<void (juce::var)>& completion);

    /** What became of a call into the page. */
    enum class PageCall
    {
        called,     ///< the page's function ran (it may have thrown)
        notDefined, ///< the page has no such function (yet)
        notShown,   ///< the page shown is not from the home URL's origin; nothing ran
        failed      ///< the script could not run
    };

    /** Calls window.document[name](value) in the page, if it is a function and
        the page shown is from the home URL's origin; from any thread. Does
        nothing if the View is gone by the time the message thread gets to it. */
    void call (const juce::String& name,
               const json& value,
               std::function<void (PageCall)> done = [] (PageCall) {});

    /** Hands files dropped at position (in this view) to the page, as File
        objects through its onFilesDropped (see DroppedFiles), if the page shown
        is from the home URL's origin; each outcome is a line. The files are
        read and handed over piece by piece away from the message thread;
        closing the view cancels that. Message thread only. */
    void deliverDroppedFiles (const juce::StringArray& paths, juce::Point<int> position);

    /** True while the top frame shows a document from the home URL's origin. */
    bool showsEndpointPage() const;

    /** How many documents the top frame has started to show; tells one load
        of a page from the next. */
    int getPagesShown() const noexcept { return pagesShown; }

    /** The offline page's URL (a file: URL in the temporary folder). */
    juce::String getOfflineURL() const;

    /** How long the destructor waits for a command still running. */
    static constexpr int shutdownWaitMs = 10000;

    /** How often in a row the offline page may fail to load before we stop
        asking for it again. */
    static constexpr int maxOfflineAttempts = 3;

private:
    static Options getOptions (View* owner);
    void runJob (const Handler& handler, const juce::String& command, const juce::var& payload,
                 const std::function<void (juce::var)>& completion);
    void reply (const std::function<void (juce::var)>& completion, const juce::var& value);
    juce::String evaluateAndWait (const juce::String& script);

    juce::TemporaryFile offlinePageFile { ".html" };
    juce::ThreadPool queryPool;

    // Tasks posted to the message thread hold a weak copy and do nothing once
    // it has expired, i.e. once this View has been destroyed.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    /// The document the top frame shows, from its load events only: frames
    /// of any kind never change it.
    juce::String shownPageURL;
    int pagesShown = 0;

    /// The page that sent the message JUCE is dispatching: it hands an
    /// accepted message to query() at once, so query() takes it from here.
    juce::String messagePageURL;

    int offlineAttempts = 0;
    bool ignoreFinishedLoads = false;

    int dropsStarted = 0;

    // The frame moves a parent of the view (out of sight during the splash,
    // then into place), which JUCE's native window would not follow.
    TR::Linux::EmbeddedWindowFollower nativeWindowFollower { *this };

    // Hands dropped files to the page; declared last so its job, which posts
    // to this view, has stopped before anything else of the view goes.
    juce::ThreadPool dropPool { juce::ThreadPoolOptions {}.withThreadName ("Drops").withNumberOfThreads (1) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (View)
};
} // namespace TR::GUI::WebView
