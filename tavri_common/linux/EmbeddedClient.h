#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TR::Linux
{
/** The foreign window embedded among host's children (the web view's own
    toplevel, which the web engine's process made and which takes drops
    itself), or 0 when there is none yet.

    Leans on JUCE 8.0.6's Linux XEmbedComponent, whose host window holds the
    embedded client as its only child. Returns 0 elsewhere than on Linux.
    Message thread only. */
unsigned long embeddedClientWindow (juce::Component& host);
} // namespace TR::Linux
