#include "tavri_audio/fetch/FetchState.h"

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

    return result;
}

bool FetchState::isClosed() const
{
    const juce::ScopedLock sl (lock);
    return closed;
}
} // namespace TR::Audio
