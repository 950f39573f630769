#pragma once

#include "tavri_common/threads/Cancellation.h"

#include <juce_core/juce_core.h>

#include <limits>

namespace TR::Audio
{
/** Bounds of one parseSources call. The defaults are the product's; tests
    shorten them. */
struct FetchOptions
{
    int waitTimeoutMs = 60000;        ///< the whole call gives up on fetches that made no progress for this long
    int noProgressTimeoutMs = 20000;  ///< a download that stalls this long is abandoned
    /// A body larger than this is abandoned. None of its own in the product:
    /// the disk is the limit (diskReserve).
    std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max();
    /// A body may take the temporary folder's free space less this much (or
    /// less a sixteenth of the disk's size, when that is smaller), declared or
    /// as it grows: the source's stored form and everything else on that
    /// disk need room too.
    std::int64_t diskReserve = std::int64_t { 64 } << 20;
    /// A PEM file of certificates trusted besides the system's (a local test
    /// server's own); empty in the product.
    juce::String extraCertificates;
    /// Ends the wait at once and cancels the downloads in flight (the window is closing).
    const Threads::Cancellation* cancel = &Threads::neverCancelled();
};
} // namespace TR::Audio
