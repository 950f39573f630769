/*
 * Stacks the web view with an optional navigation bar, which exists only when the navbar.txt flag
 * is set. resized gives the bar the top 50 pixels and the view the rest, or gives the view the
 * whole area when there is no bar.
 */
#include "tavri_webview/EditorHolder.h"

#include "tavri_common/files/Files.h"
#include "tavri_webview/NavBar.h"

namespace TR::GUI::WebView
{
EditorHolder::EditorHolder (const juce::String& url)
    : webView (url)
{
    addAndMakeVisible (webView);
    addAndMakeVisible (navBarSlot);

    if (TR::Files::checkFlag ("navbar.txt"))
        navBarSlot.set (new NavBar (webView));
}

EditorHolder::~EditorHolder() = default;

void EditorHolder::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (navBarSlot.getChild() != nullptr)
    {
        navBarSlot.setBounds (0, 0, w, 50);
        webView.setBounds (0, 50, w, h - 50);
    }
    else
    {
        webView.setBounds (0, 0, w, h);
    }
}
} // namespace TR::GUI::WebView
