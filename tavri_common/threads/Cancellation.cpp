/*
 * Implements a cancellation flag with wake-up callbacks. cancel sets the flag once and calls every
 * registered waker, and check throws Cancelled once the flag is set. A Waker registers a callback
 * for its own lifetime. One mutex guards the waker list, so registration, removal and the wake
 * loop never overlap.
 */
#include "tavri_common/threads/Cancellation.h"

namespace TR::Threads
{
void Cancellation::cancel()
{
    const std::lock_guard<std::mutex> guard (mutex);
    // exchange returns the old value, so a second cancel returns without waking anyone again.
    // Wakers run under the lock, so a waker must not create or destroy a Waker on the same
    // Cancellation.
    if (cancelled.exchange (true, std::memory_order_acq_rel))
        return;

    for (const auto& wake : wakers)
        wake();
}

void Cancellation::check() const
{
    if (isCancelled())
        throw Cancelled();
}

Cancellation::Waker::Waker (const Cancellation& c, std::function<void()> wake)
    : owner (const_cast<Cancellation&> (c))
{
    const std::lock_guard<std::mutex> guard (owner.mutex);
    // The returned position is kept so that the destructor erases exactly this entry.
    position = owner.wakers.insert (owner.wakers.end(), std::move (wake));

    // A cancel that has already happened will not run its loop again, so a waker added afterwards
    // is called at once, still under the lock.
    if (owner.isCancelled())
        (*position)();
}

Cancellation::Waker::~Waker()
{
    const std::lock_guard<std::mutex> guard (owner.mutex);
    owner.wakers.erase (position);
}

const Cancellation& neverCancelled()
{
    // A function-local static is initialised once, thread-safely, on first use.
    static const Cancellation never;
    return never;
}
} // namespace TR::Threads
