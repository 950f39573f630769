/*
 * Tests runOrderedPipeline and SharedDecodes. runOrderedPipeline runs a prepare callback for
 * numbered items over a fixed number of slots, and a finish callback in item order on the slot
 * that prepared the item. SharedDecodes decodes each source once, on demand, for the tracks
 * registered as its users, and lets go of a decode once its last user is released. The pipeline
 * tests make later items quicker so that any reordering would show, and they record which slot
 * each item used. The decode tests count shared_ptr owners to see when the cache drops its copy.
 */
#include "TestSources.h"
#include "tavri_audio/render/OrderedPipeline.h"
#include "tavri_audio/render/SharedDecodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
using namespace TR::Audio;

// For each slot count, finishes must arrive as 0, 1, 2 and so on, and a slot must not start a new
// prepare until the finish of its previous item has run.
TEST (OrderedPipeline, FinishesInOrderWithSlotsNeverShared)
{
    for (const int slots : { 1, 2, 3, 8 })
    {
        constexpr int count = 40;
        // One counter per slot: raised when a prepare starts on it and lowered in finish, so a
        // nonzero value at the start of a prepare means the slot is still in use.
        std::vector<std::atomic<int>> slotUsers ((size_t) slots);
        std::vector<int> slotOf (count, -1), finished;
        std::atomic<bool> clash { false };
        std::mutex mutex;

        runOrderedPipeline (
            count, slots,
            [&] (int slot, int i) {
                // Post-increment returns the old count, so any earlier user still holding the slot
                // is caught.
                if (slotUsers[(size_t) slot]++ != 0)
                    clash = true;
                // Later items are quicker, so they would overtake earlier ones if allowed.
                std::this_thread::sleep_for (std::chrono::microseconds ((count - i) * 20));
                // Prepares run on several threads at once, so writes into slotOf are guarded.
                const std::lock_guard<std::mutex> guard (mutex);
                slotOf[(size_t) i] = slot;
            },
            [&] (int slot, int i) {
                // Finish must be called on the same slot that prepared item i.
                EXPECT_EQ (slotOf[(size_t) i], slot);
                finished.push_back (i);
                --slotUsers[(size_t) slot];
            });

        std::vector<int> expected (count);
        for (int i = 0; i < count; ++i)
            expected[(size_t) i] = i;
        EXPECT_EQ (finished, expected) << slots << " slots";
        EXPECT_FALSE (clash) << slots << " slots";
    }
}

// An exception in the prepare of item 7 is rethrown from runOrderedPipeline only after items 0 to
// 6 have finished, and no later item finishes.
TEST (OrderedPipeline, APrepareFailureSurfacesAtItsTurn)
{
    for (const int slots : { 1, 4 })
    {
        std::vector<int> finished;
        EXPECT_THROW (runOrderedPipeline (
                          20, slots,
                          [] (int, int i) {
                              if (i == 7)
                                  throw std::runtime_error ("bad track");
                          },
                          [&] (int, int i) { finished.push_back (i); }),
                      std::runtime_error);
        EXPECT_EQ (finished, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6 })) << slots << " slots";
    }
}

TEST (SharedDecodes, DecodesOnceAndLetsGoAfterTheLastUser)
{
    Sources sources;
    sources.items["a"] = TR::Audio::Test::makeSource ({ TR::Audio::Test::ramp (100), TR::Audio::Test::ramp (100) });
    sources.items["b"] = TR::Audio::Test::makeSource ({ TR::Audio::Test::ramp (50) });

    Track first, second;
    // Regions are source id, start time, length, offset and name. The first track uses "a" twice
    // and "b" once; the second uses "a", an id that is not in sources, and "b" with length 0.
    first.regions = { { "a", 0, 10, 0, "r" }, { "a", 20, 10, 5, "r" }, { "b", 0, 10, 0, "r" } };
    second.regions = { { "a", 0, 10, 0, "r" }, { "missing", 0, 10, 0, "r" }, { "b", 0, 0, 0, "r" } };

    // Users are registered before any get, so the cache knows how many tracks need each source.
    SharedDecodes decoded (sources);
    decoded.addUser (first);
    decoded.addUser (second);

    // Many threads asking at once all get the one decode.
    std::vector<std::shared_ptr<const AudioFile>> got (8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back ([&, t] { got[t] = decoded.get ("a"); });
    for (auto& t : threads)
        t.join();

    auto a = got[0];
    ASSERT_NE (a, nullptr);
    // The ramp of 100 frames gives 100 samples.
    EXPECT_EQ (a->buffer.getNumSamples(), 100);
    for (const auto& g : got)
        EXPECT_EQ (g, a);

    auto b = decoded.get ("b");
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (decoded.get ("missing"), nullptr);
    // Clearing got drops the threads' copies, so the use counts below count only the local a and b
    // plus whatever the cache still holds.
    got.clear();

    // "b" has only the first track as a user (the second plays it for 0 samples).
    decoded.release (first);
    // The second track still needs "a", so the cache keeps its copy (a plus the cache makes 2).
    // "b" has no users left, so only the local b holds it.
    EXPECT_EQ (a.use_count(), 2);
    EXPECT_EQ (b.use_count(), 1);

    decoded.release (second);
    // Once the last user of "a" is released, the cache holds no copy of it.
    EXPECT_EQ (a.use_count(), 1);
}

// A source's sample memory is handed on once it is released and no longer held: the stereo
// 300-frame "long" buffer is reused for the stereo 120-frame "short" decode, and it must hold the
// new samples, not the old ones.
TEST (SharedDecodes, ReusesTheMemoryOfASourceLetGoWithoutItsSamples)
{
    Sources sources;
    sources.items["long"] = TR::Audio::Test::makeSource ({ TR::Audio::Test::ramp (300), TR::Audio::Test::ramp (300) });
    sources.items["short"] = TR::Audio::Test::makeSource ({ TR::Audio::Test::ramp (120, -2.0f), TR::Audio::Test::ramp (120, 3.0f) });

    Track first, second;
    first.regions = { { "long", 0, 10, 0, "r" } };
    second.regions = { { "short", 0, 10, 0, "r" } };

    SharedDecodes decoded (sources);
    decoded.addUser (first);
    decoded.addUser (second);

    const float* memory = nullptr;
    {
        const auto longAudio = decoded.get ("long");
        ASSERT_NE (longAudio, nullptr);
        memory = longAudio->buffer.getReadPointer (0);
        // The release happens while longAudio is still held; the memory only becomes free when
        // longAudio leaves this scope.
        decoded.release (first);
    }

    const auto shortAudio = decoded.get ("short");
    ASSERT_NE (shortAudio, nullptr);
    // The same channel-0 address shows that the freed buffer was reused.
    EXPECT_EQ (shortAudio->buffer.getReadPointer (0), memory);
    ASSERT_EQ (shortAudio->buffer.getNumChannels(), 2);
    ASSERT_EQ (shortAudio->buffer.getNumSamples(), 120);
    const auto left = TR::Audio::Test::ramp (120, -2.0f), right = TR::Audio::Test::ramp (120, 3.0f);
    // Every sample is compared, so stale values left over from "long" in either channel would fail
    // the test.
    for (int i = 0; i < 120; ++i)
    {
        ASSERT_EQ (shortAudio->buffer.getSample (0, i), left[(size_t) i]) << i;
        ASSERT_EQ (shortAudio->buffer.getSample (1, i), right[(size_t) i]) << i;
    }
}
} // namespace
