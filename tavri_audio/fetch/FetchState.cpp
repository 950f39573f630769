/*
 * Keeps, under one lock, what a parseSources call shares with its jobs: stored sources, failed
 * ids, registered downloads and whether the call is closed. Once close() sets closed, store and
 * fail do nothing and open refuses, so nothing changes the result after it is copied out.
 */
#include "tavri_audio/fetch/FetchState.h"

#include <iostream>

namespace TR::Audio
{
namespace
{
    juce::String oneLine (const juce::String& text)
    {
        juce::String out;
        // Control characters and DEL become escapes: a newline (10) prints as \x0a.
        for (auto c : text)
            out += c < 0x20 || c == 0x7f ? "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2) : juce::String::charToString (c);
        return out;
    }
} // namespace

void printSourceNotUsed (const juce::String& id, const juce::String& url, const juce::String& problem)
{
    std::cout << "Source " << oneLine (id) << (url.isEmpty() ? juce::String() : " from " + oneLine (url))
              << " not used: " << oneLine (problem) << std::endl;
}

bool FetchState::store (const juce::String& id, std::shared_ptr<Source> source)
{
    const juce::ScopedLock sl (lock);
    if (closed)
        return false;

    // A second store for the same id replaces the first source.
    result.items[id] = std::move (source);
    return true;
}

void FetchState::fail (const juce::String& id, const juce::String& url, const juce::String& problem)
{
    const juce::ScopedLock sl (lock);
    // Checked under the lock, so no failure is recorded or printed after close() returns.
    if (closed)
        return;

    failed.insert (id);
    printSourceNotUsed (id, url, problem);
}

bool FetchState::hasEnded (const juce::String& id) const
{
    const juce::ScopedLock sl (lock);
    return failed.count (id) > 0 || result.items.count (id) > 0;
}

bool FetchState::open (Cancellable& download)
{
    const juce::ScopedLock sl (lock);
    if (closed)
        return false;

    downloads.insert (&download);
    return true;
}

void FetchState::release (Cancellable& download)
{
    const juce::ScopedLock sl (lock);
    downloads.erase (&download);
}

Sources FetchState::close()
{
    const juce::ScopedLock sl (lock);
    closed = true;

    // A job waiting on the network returns once its download is cancelled.
    for (auto* download : downloads)
        download->cancel();

    // Copied out while still locked, after closed is set.
    return result;
}

bool FetchState::isClosed() const
{
    const juce::ScopedLock sl (lock);
    return closed;
}
} // namespace TR::Audio
