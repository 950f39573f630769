#pragma once

#include "tavri_audio/sources/FetchOptions.h"
#include "tavri_audio/sources/FetchState.h"

#include <functional>

namespace TR::Audio
{
/** Downloads the URL (HTTP GET) into the file. Gives up when nothing arrives
    for the no-progress time, when the body grows beyond the cap, when
    shouldStop says so or when the state is closed. True when the whole body
    arrived; otherwise false with the reason in `problem`. */
bool download (const juce::URL& url, const juce::File& target, const FetchOptions& options,
               FetchState& state, const std::function<bool()>& shouldStop, juce::String& problem);

/** Where a body goes: into memory when the server declares a length up to
    maxInMemory (no file to write and read back), into the file otherwise. */
struct DownloadTarget
{
    static constexpr std::int64_t maxInMemory = std::int64_t { 256 } << 20;

    juce::File file;
    juce::MemoryBlock memory;
    bool inMemory = false; ///< set by download: the body is in `memory`, no file was made
};

/** The same download, into memory when the body is small enough. */
bool download (const juce::URL& url, DownloadTarget& target, const FetchOptions& options,
               FetchState& state, const std::function<bool()>& shouldStop, juce::String& problem);
} // namespace TR::Audio
