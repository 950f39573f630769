/*
 * Shared state of a batch of fetch jobs, guarded by one lock: the stored sources, the set of open
 * download streams and a closed flag. Once close() has run, store and open refuse, so no source is
 * added and no new download registers after the results are handed out.
 */
#include "tavri_audio/sources/FetchState.h"

namespace TR::Audio
{
bool FetchState::store (const juce::String& id, std::shared_ptr<Source> source)
{
    const juce::ScopedLock sl (lock);
    if (closed)
        return false;

    result.items[id] = std::move (source);
    return true;
}

bool FetchState::open (juce::WebInputStream& stream)
{
    const juce::ScopedLock sl (lock);
    if (closed)
        return false;

    downloads.insert (&stream);
    return true;
}

void FetchState::release (juce::WebInputStream& stream)
{
    const juce::ScopedLock sl (lock);
    downloads.erase (&stream);
}

Sources FetchState::close()
{
    const juce::ScopedLock sl (lock);
    closed = true;

    // A job blocked in a read returns from it once its stream is cancelled.
    for (auto* stream : downloads)
        stream->cancel();

    return result;
}

bool FetchState::isClosed() const
{
    const juce::ScopedLock sl (lock);
    return closed;
}
} // namespace TR::Audio
