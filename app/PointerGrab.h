#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TR::GUI::MusiciansApp
{
/** On X11 the mouse-down that asks for a drag lands in the web view, whose
    own process then holds the pointer (the server's implicit grab) until the
    button comes up, so no other client can start a drag. Unmapping the
    browser's host window for a moment makes the server end that grab; the
    button stays down, and the drag that follows gets the pointer. Does
    nothing elsewhere, or when no button is down. Message thread only. */
void releaseWebViewPointerGrab (juce::Component& webView);
} // namespace TR::GUI::MusiciansApp
