#pragma once

#include <cstdint>

namespace TR::Audio::Limits
{
/** Longest buffer a render may allocate, in samples per channel: about 93
    minutes at 48 kHz, 2 GiB for a stereo float buffer. Anything longer is a
    broken document, refused before any allocation. */
inline constexpr std::int64_t maxSamples = std::int64_t { 1 } << 28;

/** Most channels a fetched source may declare. Only two are ever mixed. */
inline constexpr int maxSourceChannels = 64;

/** Largest response body a source download may have. */
inline constexpr std::int64_t maxDownloadBytes = std::int64_t { 2 } << 30;
} // namespace TR::Audio::Limits
