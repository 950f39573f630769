#pragma once

#include "tavri_audio/model/Limits.h"
#include "tavri_common/threads/Cancellation.h"

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** Bounds of one parseSources call. The defaults are the product's; tests
    shorten them. */
struct FetchOptions
{
    int waitTimeoutMs = 60000;        ///< the whole call gives up on fetches after this
    int noProgressTimeoutMs = 20000;  ///< a download that stalls this long is abandoned
    std::int64_t maxBytes = Limits::maxDownloadBytes; ///< a body larger than this is abandoned
    /// A PEM file of certificates trusted besides the system's (a local test
    /// server's own); empty in the product.
    juce::String extraCertificates;
    /// Ends the wait at once and cancels the downloads in flight (the window is closing).
    const Threads::Cancellation* cancel = &Threads::neverCancelled();
};
} // namespace TR::Audio
