#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** Replaces the file with exactly the UTF-8 text, all or nothing: the text
    goes to a temporary file in the same folder, is flushed to disk, is
    renamed over the target, and the folder is flushed so the rename itself
    survives a power cut. Creates missing parent folders. False, with the
    reason in `problem`, when the old file (if any) was left as it was. True
    once the new text is in place; `problem` then says so if the folder could
    not be flushed. */
bool writeAtomically (const juce::File& file, const juce::String& text, juce::String& problem);
} // namespace TR::Audio
