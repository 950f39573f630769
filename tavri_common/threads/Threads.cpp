/*
 * Helpers for JUCE's message thread and thread pools: one runs a function on the message thread,
 * directly or by posting it; the other lets a pool drain by polling, then forces out whatever jobs
 * remain.
 */
#include "tavri_common/threads/Threads.h"

#include <chrono>
#include <thread>

namespace TR::Threads
{
void callOnMessageThread (const std::function<void()>& function)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        function();
        return;
    }

    juce::MessageManager::callAsync (function);
}

void waitForPoolToFinish (juce::ThreadPool& pool, int timeoutMs)
{
    // Each poll sleeps about a millisecond, so timeoutMs bounds the wait roughly in milliseconds.
    // A pool that is already empty skips the loop.
    for (int polls = 0; pool.getNumJobs() >= 1 && polls < timeoutMs; ++polls)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    pool.removeAllJobs (true, 1000);
}
} // namespace TR::Threads
