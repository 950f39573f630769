#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace TR::Audio
{
/** How an export ended. */
struct ExportOutcome
{
    enum class Status
    {
        ready,     ///< every file listed was completely written and closed
        failed,    ///< nothing of it is kept; `error` says why in plain words
        cancelled  ///< stopped because its window went away; nothing of it is kept
    };

    Status status = Status::failed;
    std::vector<juce::File> files; ///< in export order; empty unless ready
    juce::String error;

    bool isReady() const noexcept { return status == Status::ready; }
};

/** Told after each file an export has completely written: how many are
    done, how many there will be, and the file. */
using ExportProgress = std::function<void (int done, int total, const juce::File& file)>;
} // namespace TR::Audio
