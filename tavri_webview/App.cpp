#include "tavri_webview/App.h"

#include "tavri_common/gui/ImageComp.h"
#include "tavri_webview/WebEngineCheck.h"

#include <iostream>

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

    // Without its libraries the web view stays empty and says nothing; the
    // user gets the reason instead of a splash that never ends.
    static const auto problem = describeWebEngineProblem (findMissingWebEngineLibraries());
    webEngineProblem = problem;
    if (webEngineProblem.isNotEmpty())
        std::cout << webEngineProblem << std::endl;
}

App::~App() = default;

void App::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e0e11));

    if (webEngineProblem.isNotEmpty() && ! webViewShown)
    {
        g.setColour (juce::Colours::white);
        g.setFont (juce::FontOptions (16.0f));
        g.drawFittedText (webEngineProblem, getLocalBounds().removeFromBottom (80).reduced (20, 10),
                          juce::Justification::centred, 3);
    }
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
}
} // namespace TR::GUI::WebView
