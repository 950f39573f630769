/*
 * Runs prepare on worker threads and finish on the caller in index order, recycling a bounded set
 * of slots between them. Workers claim the next index only while a slot is free, then record
 * completion or the caught exception in that index's Item. The caller waits on each Item in turn,
 * rethrows or finishes it, and returns its slot. One mutex and one condition variable guard all of
 * Shared; stop() joins the workers on both exits.
 */
#include "tavri_audio/render/OrderedPipeline.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace TR::Audio
{
namespace
{
    struct Item
    {
        int slot = -1;
        bool done = false;
        std::exception_ptr error;
    };

    /** What the workers and the finishing thread share. */
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Item> items;
        std::vector<int> freeSlots;
        int next = 0;
        bool stopping = false;
    };

    void work (Shared& shared, const std::function<void (int, int)>& prepare)
    {
        for (;;)
        {
            int index = 0, slot = 0;
            {
                std::unique_lock<std::mutex> guard (shared.mutex);
                shared.changed.wait (guard, [&] {
                    // A worker wakes for stop, for no items left, or for a free slot; while items
                    // remain but no slot is free, it sleeps.
                    return shared.stopping || shared.next >= (int) shared.items.size() || ! shared.freeSlots.empty();
                });

                if (shared.stopping || shared.next >= (int) shared.items.size())
                    return;

                // Taking the slot and the index under one lock keeps claims in index order.
                slot = shared.freeSlots.back();
                shared.freeSlots.pop_back();
                index = shared.next++;
                shared.items[(size_t) index].slot = slot;
            }

            // The exception is stored rather than thrown, so it reaches the caller only when this
            // index's turn comes.
            std::exception_ptr error;
            try
            {
                prepare (slot, index);
            }
            catch (...)
            {
                error = std::current_exception();
            }

            const std::lock_guard<std::mutex> guard (shared.mutex);
            shared.items[(size_t) index].done = true;
            shared.items[(size_t) index].error = error;
            shared.changed.notify_all();
        }
    }
} // namespace

int getCoreCount()
{
    return std::max (1, juce::SystemStats::getNumCpus());
}

void runOrderedPipeline (int count, int slots, const std::function<void (int, int)>& prepare,
                         const std::function<void (int, int)>& finish)
{
    if (count <= 0)
        return;

    // With one slot or one item the work runs serially with slot 0, and no threads are made.
    if (slots <= 1 || count == 1)
    {
        for (int i = 0; i < count; ++i)
        {
            prepare (0, i);
            finish (0, i);
        }
        return;
    }

    // For example, count 3 with slots 8 starts only 3 workers.
    slots = std::min (slots, count);
    Shared shared;
    shared.items.resize ((size_t) count);
    // Slots are pushed from slots-1 down, so back() hands out slot 0 first.
    for (int s = slots; --s >= 0;)
        shared.freeSlots.push_back (s);

    std::vector<std::thread> workers;
    const auto stop = [&] {
        {
            const std::lock_guard<std::mutex> guard (shared.mutex);
            shared.stopping = true;
            shared.changed.notify_all();
        }
        for (auto& worker : workers)
            worker.join();
    };

    try
    {
        for (int w = 0; w < slots; ++w)
            workers.emplace_back ([&] { work (shared, prepare); });

        for (int i = 0; i < count; ++i)
        {
            Item item;
            {
                std::unique_lock<std::mutex> guard (shared.mutex);
                shared.changed.wait (guard, [&] { return shared.items[(size_t) i].done; });
                item = shared.items[(size_t) i];
            }

            if (item.error)
                std::rethrow_exception (item.error);

            finish (item.slot, i);

            const std::lock_guard<std::mutex> guard (shared.mutex);
            // The slot returns only after finish does, so no prepare reuses its buffer while
            // finish still reads it.
            shared.freeSlots.push_back (item.slot);
            shared.changed.notify_all();
        }
    }
    catch (...)
    {
        stop();
        throw;
    }

    stop();
}
} // namespace TR::Audio
