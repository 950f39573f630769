#pragma once

#include <functional>

namespace TR::Audio
{
/** Runs `prepare (slot, i)` for i = 0 .. count-1 on worker threads and
    `finish (slot, i)` on the calling thread, strictly in order of i. At most
    `slots` items are in flight (prepared or being prepared, not yet finished),
    each holding one slot number in [0, slots) that it alone uses until its
    finish returns: a slot can own a reusable buffer. Items are claimed in
    order, so the next one to finish is never starved of a slot. An exception
    from prepare is rethrown by the calling thread when that item's turn comes
    (everything before it is finished first); one from finish stops the
    workers and propagates. With one slot or one item nothing runs off the
    calling thread. */
void runOrderedPipeline (int count, int slots, const std::function<void (int slot, int index)>& prepare,
                         const std::function<void (int slot, int index)>& finish);

/** Items in flight for work on all cores: the number of CPUs, at least 1. */
int getCoreCount();
} // namespace TR::Audio
