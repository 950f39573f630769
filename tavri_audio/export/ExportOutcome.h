#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace TR::Audio
{
/** What an export wrote: the files now on disk, in the order written, and,
    when nothing was written, why in plain words. */
struct ExportOutcome
{
    std::vector<juce::File> files;
    juce::String error;
};

/** Told after each file an export attempts: how many are done, how many there
    will be, and the file. */
using ExportProgress = std::function<void (int done, int total, const juce::File& file)>;
} // namespace TR::Audio
