#include "tavri_webview/View.h"

#include "tavri_common/binaries/Binaries.h"
#include "tavri_common/files/Files.h"
#include "tavri_common/linux/DefaultUrlHandler.h"
#include "tavri_common/threads/Threads.h"
#include "tavri_webview/DropRouting.h"
#include "tavri_webview/MessageCheck.h"
#include "tavri_webview/NewWindow.h"
#include "tavri_webview/Origin.h"
#include "tavri_webview/Permissions.h"

#include <iostream>

namespace TR::GUI::WebView
{
// The browser starts on an empty page of its own; it holds no script and
// says nothing about whose page comes next.
static bool isBlankPage (const juce::String& url)
{
    return url == "about:blank";
}

static juce::ThreadPoolOptions poolOptions()
{
    return juce::ThreadPoolOptions {}
        .withThreadName ("Pool")
        .withNumberOfThreads (1)
        .withDesiredThreadPriority (juce::Thread::Priority::highest);
}

namespace
{
juce::String escapeAttribute (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("\"", "&quot;").replace ("'", "&#39;")
               .replace ("<", "&lt;").replace (">", "&gt;");
}
} // namespace

View::View (const juce::String& url)
    : juce::WebBrowserComponent (getOptions (this)),
      homeURL (url),
      queryPool (poolOptions())
{
    juce::String page;
    auto& entries = TR::Binaries::getGlobalGetter().entries;

    if (auto found = entries.find ("no-internet-page.html"); found != entries.end() && found->second.data != nullptr)
        page = juce::String::fromUTF8 (found->second.data, found->second.size);

    // Opened from a temporary file, the page's "/" would be the file system's
    // root; it goes back to the web app instead.
    page = page.replace ("<meta name=\"tavri-home\" content=\"\">",
                         "<meta name=\"tavri-home\" content=\"" + escapeAttribute (homeURL) + "\">");

    TR::Files::write (offlinePageFile.getFile(), page);

    DropRouting::install();
}

View::~View()
{
    // Owners cancel their long work before this (an export stops between
    // blocks, a fetch wakes at once), so the wait is short; the bound only
    // keeps a command stuck in the system from holding the window open.
    if (queryPool.getNumJobs() > 0)
    {
        TR::Threads::waitForPoolToFinish (queryPool, shutdownWaitMs);
        if (queryPool.getNumJobs() > 0)
            std::cout << "A command was still running " << shutdownWaitMs / 1000 << " s after the window closed; it is stopped" << std::endl;
    }
}

juce::WebBrowserComponent::Options View::getOptions (View* owner)
{
    // The lambda only stores the pointer; it is first called long after construction.
    return Options {}
        .withBackend (Options::Backend::webview2)
        .withNativeIntegrationEnabled()
        .withMaximumPageMessageSize (MessageCheck::maxBytes)
        .withWinWebView2Options (Options::WinWebView2 {}.withUserDataFolder (
            juce::File::getSpecialLocation (juce::File::tempDirectory)))
        .withNativeFunction ("query", [owner] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
                             { owner->query (args, completion); });
}

juce::String View::getOfflineURL() const
{
    return juce::URL (offlinePageFile.getFile()).toString (true);
}

bool View::pageAboutToLoad (const juce::String& newURL)
{
    // WebKit asks here for sub-frames too, so nothing about trust is decided
    // here. Any navigation other than our own offline page is a fresh start for the
    // offline page's failure count, and for counting finished loads again.
    if (newURL != getOfflineURL() && ! isBlankPage (newURL))
    {
        offlineAttempts = 0;
        ignoreFinishedLoads = false;
    }
    return true;
}

void View::pageCommitted (const juce::String& url)
{
    shownPageURL = url;
    ++pagesShown;
}

void View::pageFinishedLoading (const juce::String& url)
{
    // After a failed load, the engine may report that load (under the home URL)
    // as finished even after the offline page's navigation has begun: only the
    // offline page itself counts until a fresh navigation starts.
    if (ignoreFinishedLoads && url != getOfflineURL())
        return;

    urlLoaded (url);

    if (url.contains (homeURL))
        homeLoaded();

    if (sameOrigin (url, homeURL) && showsEndpointPage())
        endpointPageLoaded();
}

juce::var View::pageMessageReceived (const juce::String& message, const juce::String& pageURL)
{
    // Checked before any parser sees it: a page decides what arrives here.
    if (const auto problem = MessageCheck::problemWithText (message); problem.isNotEmpty())
    {
        pageMessageRefused (problem);
        return {};
    }

    auto parsed = juce::JSON::fromString (message);

    if (const auto problem = MessageCheck::problemWithCall (parsed, { "query" }); problem.isNotEmpty())
    {
        pageMessageRefused (problem);
        return {};
    }

    messagePageURL = pageURL;
    return parsed;
}

void View::pageMessageRefused (const juce::String& reason)
{
    std::cout << "Refused a message from the page: " << reason << std::endl;
}

bool View::pageLoadHadNetworkError (const juce::String&)
{
    // WebKit goes on to "finish" the failed load, and then its own error page
    // under the failed URL; neither is a page that loaded (it would count as
    // the home page). The next navigation to anything but the offline page ends this.
    ignoreFinishedLoads = true;

    if (offlineAttempts >= maxOfflineAttempts)
    {
        std::cout << "The offline page failed to load " << offlineAttempts
                  << " times in a row; not loading it again" << std::endl;
        return false;
    }

    ++offlineAttempts;
    goToURL (getOfflineURL());
    return false;
}

void View::newWindowAttemptingToLoad (const juce::String& newURL)
{
    // Links and scripts of any page shown (or any of its frames) get here; the
    // page decides the address, so it is checked before anything runs with it.
    if (const auto problem = NewWindow::problemWith (newURL); problem.isNotEmpty())
    {
        std::cout << "Refused to open a new window for \"" << NewWindow::forLog (newURL) << "\": " << problem << std::endl;
        return;
    }

    if (const auto error = TR::Linux::openWithDefaultHandler (newURL); error.isNotEmpty())
        std::cout << "Could not open \"" << NewWindow::forLog (newURL) << "\" in the default browser: " << error << std::endl;
}

bool View::pagePermissionRequested (const juce::String& kind, const juce::String& pageURL)
{
    // The engine names its address at the time of asking, which during a load is
    // already the next page's while the old document still runs: the document the
    // top frame has committed must be the endpoint's too.
    const auto allowed = Permissions::allows (kind, pageURL, homeURL) && showsEndpointPage();
    std::cout << (allowed ? "Allowed " : "Denied ") << Permissions::forLog (kind) << " to the page at "
              << NewWindow::forLog (pageURL) << std::endl;
    return allowed;
}

bool View::showsEndpointPage() const
{
    return sameOrigin (shownPageURL, homeURL);
}
} // namespace TR::GUI::WebView
