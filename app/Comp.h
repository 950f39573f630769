#pragma once

#include "tavri_audio/TavriAudio.h"
#include "tavri_common/OwningPointer.h"
#include "tavri_common/gui/FileDragger.h"
#include "tavri_webview/App.h"

#include <string>

namespace TR::GUI::MusiciansApp
{
/** The main component: the web app frame for one endpoint, and the home of
    the musician commands and the state they share.

    Members that the commands use are declared before app, so app (and with it
    the web view, which drains the commands' worker) is destroyed first. */
class Comp : public juce::Component, private juce::DragAndDropContainer
{
public:
    explicit Comp (const juce::String& url);
    ~Comp() override;

    void resized() override;

    /** Tells the page the download folder ("onDownloadDefaultPathSet"). From
        any thread. A page whose scripts have not defined the function yet is
        asked again for a few seconds; it is called at most once per announcement.
        An announcement ends with the page it was made for: it never reaches
        the next page, nor a page from another origin. Made after every
        finished load of a page from the endpoint's origin, and on a new folder. */
    void announcePrefsUpdate();

    /** Opens the folder chooser; on a choice the folder is saved and
        announced. Message thread only; returns at once. */
    void browseForSaveDir();

    /** Starts a system drag of the files the latest export under this key
        wrote (those still on disk), in the order written. From any thread;
        nothing happens when there are none. */
    void dragFiles (const std::string& key);

    WebView::View& getWebView() noexcept { return app.editorHolder.webView; }

    /** How often, and how far apart, an announcement asks a page that has not
        defined "onDownloadDefaultPathSet" yet. */
    static constexpr int announceAttempts = 25;
    static constexpr int announceRetryMs = 200;

    OwningPointer<juce::FileChooser> fileChooser;
    TR::Audio::Renderer renderer;
    FileDragger fileDragger { this };

private:
    void announce (int generation, int page, const json& prefs, int attemptsLeft);

    /// Only the latest announcement keeps retrying, so a late page never ends up with an older folder.
    int announcementGeneration = 0;

    WebView::App app;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Comp)
};
} // namespace TR::GUI::MusiciansApp
