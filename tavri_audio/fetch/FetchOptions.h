#pragma once

#include "tavri_audio/model/Limits.h"
#include "tavri_common/threads/Cancellation.h"

namespace TR::Audio
{
/** Bounds of one parseSources call. The defaults are the product's; tests
    shorten them. */
struct FetchOptions
{
    int waitTimeoutMs = 60000;        ///< the whole call gives up on fetches after this
    int noProgressTimeoutMs = 20000;  ///< a download that stalls this long is abandoned
    std::int64_t maxBytes = Limits::maxDownloadBytes; ///< a body larger than this is abandoned
    /// Ends the wait at once and cancels the downloads in flight (the window is closing).
    const Threads::Cancellation* cancel = &Threads::neverCancelled();
};
} // namespace TR::Audio
