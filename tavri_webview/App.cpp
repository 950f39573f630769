#include "tavri_webview/App.h"

#include "tavri_common/gui/ImageComp.h"

namespace TR::GUI::WebView
{
App::App (const juce::String& url)
    : editorHolder (url)
{
    addAndMakeVisible (editorHolder);
    addAndMakeVisible (splashSlot);
    // The slot stays above the web view after the splash is gone; it must not
    // swallow clicks meant for what lies beneath.
    splashSlot.setInterceptsMouseClicks (false, false);
    splashSlot.set (new ImageComp ("Tavri Splash Screen.png"));
    editorHolder.webView.homeLoaded = [this] { homePageLoaded(); };
}

App::~App() = default;

void App::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e0e11));
}

void App::resized()
{
    const auto w = getWidth(), h = getHeight();

    splashSlot.setSize (1000, 600);
    splashSlot.setCentrePosition (w / 2, h / 2);

    // Until the home page is there, the editor loads at full size but out of
    // sight, so the page lays out once at its final size.
    if (webViewShown)
        editorHolder.setBounds (0, 0, w, h);
    else
        editorHolder.setBounds (w, h, w, h);
}

void App::homePageLoaded()
{
    if (splashSlot.getChild() == nullptr)
        return;

    splashSlot.clear();
    webViewShown = true;
    resized();
    onHomeLoad();
}
} // namespace TR::GUI::WebView
