#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** Replaces the file with exactly the UTF-8 text, all or nothing: the text
    goes to a temporary file in the same folder, is flushed to disk, and is
    renamed over the target. Creates missing parent folders. False, with the
    reason in `problem`, when the old file (if any) was left as it was. */
bool writeAtomically (const juce::File& file, const juce::String& text, juce::String& problem);
} // namespace TR::Audio
