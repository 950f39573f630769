#pragma once

namespace TR::GUI::WebView::DropRouting
{
/** Makes drags from other applications reach the web view the way they
    reach a browser's page: over a View they go to the web engine's own
    window (JUCE patch 0012 relays them), so the page sees its dragenter,
    dragover and drop; anywhere else in the window (the splash, the
    navigation bar) a drop is refused and the app says so in a line. The
    files of a drop the page accepted are handed to that View
    (View::deliverDroppedFiles).

    Installed once, by the first View; does nothing elsewhere than on Linux.
    Message thread only. */
void install();
} // namespace TR::GUI::WebView::DropRouting
