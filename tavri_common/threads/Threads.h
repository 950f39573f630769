#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace TR::Threads
{
/** Runs the function on the message thread: at once when called there,
    otherwise posted (and dropped silently once shut-down has begun). */
void callOnMessageThread (const std::function<void()>& function);

/** Polls the pool every millisecond until it has no jobs, at most timeoutMs
    polls, then removes what is left (asking running jobs to stop and waiting
    up to one more second for them). */
void waitForPoolToFinish (juce::ThreadPool& pool, int timeoutMs);
} // namespace TR::Threads
