#pragma once

#include "tavri_audio/cache/Sources.h"

#include <atomic>
#include <set>

namespace TR::Audio
{
/** Prints "Source <id> from <url> not used: <problem>" (without "from"
    when there is no URL), with any control
    characters the page or a server put in them shown as escapes, so that
    every failure is exactly one line of the log. */
void printSourceNotUsed (const juce::String& id, const juce::String& url, const juce::String& problem);

/** A download close() can interrupt while it waits on the network. */
struct Cancellable
{
    virtual ~Cancellable() = default;

    /** Called from another thread: the download stops waiting and gives up. */
    virtual void cancel() = 0;
};

/** What one parseSources call shares with its fetch jobs. Jobs hold it by
    shared_ptr, so it outlives a job that is still unwinding; once closed,
    nothing more is stored and every download still open is cancelled. */
class FetchState
{
public:
    /** Stores the source unless the call has already returned; false when dropped. */
    bool store (const juce::String& id, std::shared_ptr<Source> source);

    /** Prints one line saying why the source is not used, unless the call
        has already returned (its own line then says so). */
    void fail (const juce::String& id, const juce::String& url, const juce::String& problem);

    /** Whether the id was stored or failed: after close(), a fetch that is
        neither was still running when the call gave up on it. */
    bool hasEnded (const juce::String& id) const;

    /** Registers a download so close() can cancel it; false once closed. */
    bool open (Cancellable& download);
    void release (Cancellable& download);

    /** Ends the call: no more stores, open downloads cancelled. Returns the result. */
    Sources close();

    bool isClosed() const;

    /** Network bytes that count as one step of progress: a server has to
        send at least this much in each wait period to keep the call waiting,
        so a trickle of bytes cannot hold an export for ever. */
    static constexpr std::int64_t bytesPerStep = 1 << 20;

    /** A fetch moved on: another bytesPerStep arrived, or a block of a
        source was stored. The call waits for its fetches as long as this
        keeps happening (see parseSources). */
    void madeProgress() noexcept { progress.fetch_add (1, std::memory_order_relaxed); }

    std::uint64_t getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> progress { 0 };
    juce::CriticalSection lock;
    Sources result;
    std::set<juce::String> failed;
    bool closed = false;
    std::set<Cancellable*> downloads;
};
} // namespace TR::Audio
