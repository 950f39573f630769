#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TR::Linux
{
/** On X11 the mouse-down that asks for a drag lands in an embedded window
    (the web view), whose own process then holds the pointer (the server's
    implicit grab) until the button comes up, so no other client can start a
    drag. Unmapping the embedded host windows among host's children for a
    moment makes the server end that grab; the button stays down, and the
    drag that follows gets the pointer. The embedded process is left believing
    the button is held; the web view's process gives itself the missed release
    (JUCE patch 0008a).

    Leans on JUCE 8.0.6's X11 internals (XWindowSystem, X11Symbols, as in our
    patched tree). Does nothing elsewhere than on Linux, or when no button is
    down. Message thread only. */
void releaseEmbeddedPointerGrab (juce::Component& host);
} // namespace TR::Linux
