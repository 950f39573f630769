#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** Gives the file a second name beside it that nothing has yet
    ("<name>.unreadable.<ext>", then "<name>.unreadable (2).<ext>", ...), so
    that its content survives the file being replaced. The file keeps its own
    name too where the file system allows a hard link; otherwise it is moved.
    Never replaces anything. Returns the new name, or an invalid File with the
    reason in `problem`. */
juce::File keepAside (const juce::File& file, juce::String& problem);
} // namespace TR::Audio
