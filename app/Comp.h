#pragma once

#include "tavri_webview/App.h"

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

    /** Tells the page the download folder ("onDownloadDefaultPathSet"). */
    void announcePrefsUpdate();

    WebView::View& getWebView() noexcept { return app.editorHolder.webView; }

private:
    // fileChooser, renderer and fileDragger go here, before app.
    WebView::App app;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Comp)
};
} // namespace TR::GUI::MusiciansApp
