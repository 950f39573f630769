#pragma once

#include "tavri_audio/fetch/FetchOptions.h"
#include "tavri_audio/fetch/FetchState.h"

#include <functional>

namespace TR::Audio
{
/** Memory a body lands in, kept between downloads: a fresh allocation of
    tens of megabytes for every source would have its pages faulted in and
    zeroed by the kernel each time. Grows, never shrinks. */
struct BodyMemory
{
    juce::HeapBlock<char> data;
    std::size_t size = 0, capacity = 0;

    /** Room for `bytes`, keeping the first `keep` bytes. */
    void reserve (std::size_t bytes, std::size_t keep = 0);
};

/** Where a body goes: into memory when the server declares a length up to
    maxInMemory (no file to write and read back), into the file otherwise. */
struct DownloadTarget
{
    static constexpr std::int64_t maxInMemory = std::int64_t { 256 } << 20;

    juce::File file;
    BodyMemory& memory;
    bool inMemory = false; ///< set by download: the body is in `memory`, no file was made
};

/** Downloads the URL (HTTP GET) into the target. Only a final 2xx answer
    counts: any other status fails without its body being kept. Redirects are
    followed up to five times, each one checked by refuseRedirect. A body that
    goes to a file creates it afresh, readable by this account only. Gives up when nothing
    arrives for the no-progress time, when the body (declared, or as it
    grows) is over the options' cap or over the room on the target's disk
    (its free space less the options' reserve), when shouldStop says so or
    when the state is closed. True when the whole body
    arrived; otherwise false with the reason in `problem`. */
bool download (const juce::URL& url, DownloadTarget& target, const FetchOptions& options,
               FetchState& state, const std::function<bool()>& shouldStop, juce::String& problem);
} // namespace TR::Audio
