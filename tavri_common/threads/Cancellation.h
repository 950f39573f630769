#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <list>
#include <mutex>

namespace TR::Threads
{
/** Thrown by Cancellation::check() where work stops because it was cancelled. */
struct Cancelled : std::exception
{
    const char* what() const noexcept override { return "cancelled"; }
};

/** A request to stop long work, shared by whoever may ask (a window that
    closes) and whoever does the work (a render, a wait on the network).
    Work polls it between steps; a wait that sleeps registers a waker, which
    cancel() runs so the wait ends at once. Thread-safe; cancelling is for good. */
class Cancellation
{
public:
    Cancellation() = default;

    /** Sets the flag and runs every registered waker, on the calling thread. */
    void cancel();

    bool isCancelled() const noexcept { return cancelled.load (std::memory_order_acquire); }

    /** Throws Cancelled once cancel() was called. */
    void check() const;

    /** Keeps a waker registered while it lives; a waker registered after
        cancel() runs at once. The Cancellation must outlive it. */
    class Waker
    {
    public:
        Waker (const Cancellation& owner, std::function<void()> wake);
        ~Waker();

    private:
        Cancellation& owner;
        std::list<std::function<void()>>::iterator position;

        Waker (const Waker&) = delete;
        Waker& operator= (const Waker&) = delete;
    };

private:
    std::atomic<bool> cancelled { false };
    std::mutex mutex;
    std::list<std::function<void()>> wakers;

    Cancellation (const Cancellation&) = delete;
    Cancellation& operator= (const Cancellation&) = delete;
};

/** Never cancelled: for callers that have nothing to cancel with. */
const Cancellation& neverCancelled();
} // namespace TR::Threads
