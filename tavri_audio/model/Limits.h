#pragma once

#include <cstdint>
#include <limits>

namespace TR::Audio::Limits
{
/** A project's length is a 32-bit count of samples: at most 2^31 - 1, about
    12 h 25 min at 48 kHz, 6 h 12 min at 96 kHz, 3 h 6 min at 192 kHz.
    Exports render and write it a block at a time, so no buffer bounds it;
    its largest file, stereo 24-bit, is 12.9 GB, which RF64's 64-bit sizes
    hold. What bounds an export in practice is the free disk, checked before
    anything is written. */
inline constexpr std::int64_t maxProjectLength = std::numeric_limits<int>::max();
static_assert (maxProjectLength * 2 * 3 + 104 < (std::int64_t { 1 } << 62), "the largest export must fit RF64");

/** Longest audio ever decoded whole into memory, in samples per channel:
    about 93 minutes at 48 kHz, 2 GiB for a stereo float buffer. Only sources
    that can't be read a range at a time, and the whole-buffer reference
    render, are decoded whole; anything longer is refused before allocating. */
inline constexpr std::int64_t maxSamples = std::int64_t { 1 } << 28;

/** Most channels a fetched source may declare. Only two are ever mixed. */
inline constexpr int maxSourceChannels = 64;
} // namespace TR::Audio::Limits
