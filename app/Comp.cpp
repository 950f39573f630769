#include "Comp.h"

#include "Commands.h"
#include "tavri_common/linux/PointerGrab.h"
#include "tavri_common/threads/Threads.h"

#include <iostream>

namespace TR::GUI::MusiciansApp
{
namespace
{
    const juce::String announceFunction = "onDownloadDefaultPathSet";

    juce::File getDefaultDownloadFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tavri");
    }
} // namespace

Comp::Comp (const juce::String& url)
    : app (url)
{
    addAndMakeVisible (app);
    registerCommands (*this, getWebView());

    auto& webView = getWebView();
    // A reload or a navigation within the web app starts a page that has
    // not been told its folder yet.
    webView.endpointPageLoaded = [this] { announcePrefsUpdate(); };

    if (webView.homeURL.isNotEmpty())
        webView.goToURL (webView.homeURL);
}

Comp::~Comp()
{
    // The web view, destroyed next, waits for the command running on its
    // worker: an export or fetch in flight stops now instead of running on.
    renderer.cancel.cancel();
}

void Comp::resized()
{
    app.setBounds (getLocalBounds());
}

void Comp::announcePrefsUpdate()
{
    TR::Threads::callOnMessageThread ([safe = juce::Component::SafePointer<Comp> (this)]
    {
        if (safe != nullptr)
            safe->announce (++safe->announcementGeneration, safe->getWebView().getPagesShown(),
                            TR::Audio::Preferences::getInstance()->toJSON(), announceAttempts);
    });
}

void Comp::announce (int generation, int page, const json& prefs, int attemptsLeft)
{
    // A module script may define the function after the load has been
    // reported, so the call is made only once the function exists, and then
    // only once. The View asks the page in one script, so nothing can come
    // between finding the function and calling it.
    const juce::Component::SafePointer<Comp> safe (this);
    const auto current = [safe, generation, page]
    {
        return safe != nullptr && generation == safe->announcementGeneration
            && page == safe->getWebView().getPagesShown();
    };

    if (! current())
        return;

    getWebView().call (announceFunction, prefs, [safe, current, generation, page, prefs, attemptsLeft] (WebView::View::PageCall outcome)
    {
        if (! current() || outcome != WebView::View::PageCall::notDefined)
            return;

        if (attemptsLeft <= 1)
        {
            std::cout << "The page did not define " << announceFunction << " within "
                      << announceAttempts * announceRetryMs / 1000.0 << " s; it was not told the download folder"
                      << std::endl;
            return;
        }

        juce::Timer::callAfterDelay (announceRetryMs, [safe, generation, page, prefs, attemptsLeft]
        {
            if (safe != nullptr)
                safe->announce (generation, page, prefs, attemptsLeft - 1);
        });
    });
}

void Comp::browseForSaveDir()
{
    const auto start = getDefaultDownloadFolder();

    if (! start.isDirectory())
        if (const auto made = start.createDirectory(); made.failed())
            std::cout << "Could not create " << start.getFullPathName() << ": " << made.getErrorMessage() << std::endl;

    // Without zenity or kdialog JUCE falls back to its own dialog, which, given
    // a parent, becomes a child component: hidden under the web view's native
    // window. On Linux the dialog gets a window of its own instead.
   #if JUCE_LINUX
    juce::Component* parent = nullptr;
   #else
    juce::Component* parent = this;
   #endif

    fileChooser = new juce::FileChooser ("Choose a directory", start, {}, true, false, parent);

    const auto chooserFlags = juce::FileBrowserComponent::openMode
                     | juce::FileBrowserComponent::canSelectDirectories
                     | juce::FileBrowserComponent::useTreeView;

    fileChooser->launchAsync (chooserFlags, [safe = juce::Component::SafePointer<Comp> (this)] (const juce::FileChooser& chooser)
    {
        if (safe == nullptr || chooser.getResults().isEmpty())
            return;

        auto* prefs = TR::Audio::Preferences::getInstance();
        prefs->path = chooser.getResult();
        prefs->save();
        safe->announcePrefsUpdate();
    });
}

void Comp::dragFiles (const std::string& key)
{
    juce::StringArray paths;
    {
        // The worker is the only writer, but the lock costs nothing here and
        // keeps a later second worker honest.
        const juce::ScopedLock sl (renderer.lock);

        // Only what this component wrote and recorded, never a path from the page;
        // a recorded name whose write failed is left out.
        for (const auto& file : renderer.exports[key].files)
            if (file.existsAsFile())
                paths.add (file.getFullPathName());
    }

    if (paths.isEmpty())
    {
        std::cout << "Nothing to drag for \"" << key << "\": no file of that export is on disk" << std::endl;
        return;
    }

    // The button that asked for this drag went down in the web view, whose
    // process holds the pointer until it is released; take it back first.
    TR::Threads::callOnMessageThread ([safe = juce::Component::SafePointer<Comp> (this), paths]
    {
        if (safe == nullptr)
            return;

        TR::Linux::releaseEmbeddedPointerGrab (safe->getWebView());
        safe->fileDragger.start (paths);
    });
}
} // namespace TR::GUI::MusiciansApp
