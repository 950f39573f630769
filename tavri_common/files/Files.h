#pragma once

#include <juce_core/juce_core.h>

namespace TR::Files
{
/** The folder holding the developer flag files: "TavriDev" on the desktop. */
juce::File getFlagFolder();

/** True when the flag file exists (as a file, not a folder) in the flag folder.
    Looked up afresh on every call; never fails. */
bool checkFlag (const juce::String& name);

/** Replaces whatever stands at the path with a file holding exactly the text
    in UTF-8 (no byte-order mark). Creates missing parent folders. Reports
    nothing; when the file cannot be opened nothing is written. */
void write (const juce::File& file, const juce::String& text);
} // namespace TR::Files
