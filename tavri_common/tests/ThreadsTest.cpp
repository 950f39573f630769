/*
 * Tests TR::Threads::callOnMessageThread and TR::Threads::waitForPoolToFinish. The tests run on
 * the message thread, so a call made there runs at once, while one made from a worker is posted
 * and runs only when pumpUntil drives the message loop. SpinJob either finishes on its own after
 * finishAfterMs or, given a negative value, spins until the pool asks it to exit, and it records
 * which of the two happened. The pool tests check an empty pool, a job that ends within the limit,
 * and a running job plus a queued one past a 50 ms limit.
 */
#include "tavri_common/threads/Threads.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST (CallOnMessageThread, RunsAtOnceOnTheMessageThread)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    bool ran = false;
    TR::Threads::callOnMessageThread ([&] { ran = true; });
    EXPECT_TRUE (ran);
}

TEST (CallOnMessageThread, FromAWorkerIsPostedAndRunsOnTheMessageThread)
{
    std::atomic<bool> returned { false }, ranBeforeReturn { false }, ranOnMessageThread { false };
    std::atomic<int> runs { 0 };

    std::thread worker ([&]
    {
        TR::Threads::callOnMessageThread ([&]
        {
            // Reads whether the worker had already returned, to show that the call was not run
            // synchronously on the worker.
            ranBeforeReturn = ! returned.load();
            ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++runs;
        });
        returned = true;
    });
    // If callOnMessageThread waited for the posted call, this join would never return, since only
    // this blocked thread can run it.
    worker.join(); // the message thread is blocked here, so nothing posted can have run yet

    EXPECT_EQ (runs.load(), 0);
    ASSERT_TRUE (TR::Testing::pumpUntil ([&] { return runs.load() == 1; }));
    EXPECT_FALSE (ranBeforeReturn.load());
    EXPECT_TRUE (ranOnMessageThread.load());
}

TEST (CallOnMessageThread, EmptyFunctionOnTheMessageThreadThrows)
{
    // Calling an empty std::function throws at once, which shows the function is invoked directly
    // on the message thread.
    EXPECT_THROW (TR::Threads::callOnMessageThread ({}), std::bad_function_call);
}

/** A job that runs until it is asked to stop (or until `finishAfterMs`). */
class SpinJob : public juce::ThreadPoolJob
{
public:
    explicit SpinJob (int finishAfterMsToUse) : juce::ThreadPoolJob ("spin"), finishAfterMs (finishAfterMsToUse) {}

    JobStatus runJob() override
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (! shouldExit())
        {
            // The millisecond counter is unsigned, so the subtraction stays correct across
            // wrap-around; a negative finishAfterMs never ends the job by itself.
            if (finishAfterMs >= 0 && juce::Time::getMillisecondCounter() - start >= (juce::uint32) finishAfterMs)
            {
                finished = true;
                return jobHasFinished;
            }
            juce::Thread::sleep (1);
        }
        askedToStop = true;
        return jobHasFinished;
    }

    const int finishAfterMs;
    std::atomic<bool> finished { false }, askedToStop { false };
};

TEST (WaitForPoolToFinish, EmptyPoolReturnsAtOnce)
{
    juce::ThreadPool pool (juce::ThreadPoolOptions{}.withNumberOfThreads (1));
    const auto start = juce::Time::getMillisecondCounter();
    TR::Threads::waitForPoolToFinish (pool, 60000);
    // Against a 60 second limit, returning within one second shows that an empty pool is not
    // waited on.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
}

TEST (WaitForPoolToFinish, WaitsForAJobThatEnds)
{
    juce::ThreadPool pool (juce::ThreadPoolOptions{}.withNumberOfThreads (1));
    SpinJob job (100);
    pool.addJob (&job, false);
    TR::Threads::waitForPoolToFinish (pool, 60000);
    EXPECT_TRUE (job.finished.load());
    EXPECT_FALSE (job.askedToStop.load());
    EXPECT_EQ (pool.getNumJobs(), 0);
}

TEST (WaitForPoolToFinish, GivesUpOnAJobThatNeverEndsAndAsksItToStop)
{
    juce::ThreadPool pool (juce::ThreadPoolOptions{}.withNumberOfThreads (1));
    SpinJob endless (-1), queued (-1);
    pool.addJob (&endless, false);
    pool.addJob (&queued, false);

    // The 50 ms limit expires while the first job spins: it gets shouldExit, and the second, still
    // queued, is dropped without running.
    TR::Threads::waitForPoolToFinish (pool, 50);

    EXPECT_TRUE (endless.askedToStop.load());
    EXPECT_FALSE (queued.askedToStop.load()) << "a queued job is removed, never started";
    EXPECT_EQ (pool.getNumJobs(), 0);
}
} // namespace
