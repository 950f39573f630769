#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** Turns a name the page chose into exactly one path component, so files
    built from it stay inside the folder they are asked for: path separators
    and control characters become "_", a leading "~" (which JUCE reads as the
    home folder) becomes "_", "." and ".." become "_" and "__", an empty name
    becomes "_", and names longer than 200 UTF-8 bytes are shortened (room is
    left for a counter and an extension). Everything else, Unicode included,
    is kept. */
juce::String makeSafeName (const juce::String& name);
} // namespace TR::Audio
