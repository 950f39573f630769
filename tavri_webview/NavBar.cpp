/*
 * Lays four image buttons across a dark strip and wires them to the web view: back, forward and
 * refresh, plus reloadFunc for home.
 */
#include "tavri_webview/NavBar.h"

namespace TR::GUI
{
NavBar::NavBar (WebView::View& view)
    : webView (view),
      back ("back-button.png", [this] { webView.goBack(); }),
      forward ("forward-button.png", [this] { webView.goForward(); }),
      refresh ("refresh-button.png", [this] { webView.refresh(); }),
      // Deletes this bar before returning: nothing of it may be touched after.
      home ("force-button.png", [this] { webView.reloadFunc(); })
{
    for (auto* button : { &back, &forward, &refresh, &home })
    {
        button->setVisible (true);
        addAndMakeVisible (button);
    }
}

NavBar::~NavBar() = default;

void NavBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e0e11));
}

void NavBar::resized()
{
    // The buttons are 30-pixel squares with 10-pixel gaps, so their left edges fall at 10, 50, 90
    // and 130.
    int x = 10;

    for (auto* button : { &back, &forward, &refresh, &home })
    {
        button->setBounds (x, 10, 30, 30);
        x = button->getRight() + 10;
    }
}
} // namespace TR::GUI
