/*
 * Lets the tracks of one export share decodes. A per-source user count, raised by addUser and
 * lowered by release, decides when an entry's audio and direct file are let go. The decoding flag
 * and the condition variable make concurrent get() calls for one id wait on a single decode. Freed
 * buffers go back through the shared_ptr deleter to a capped pool that takeSpare draws from; the
 * pool is shared so deleters running after this object is gone still have it.
 */
#include "tavri_audio/render/SharedDecodes.h"

#include <algorithm>

namespace TR::Audio
{
namespace
{
    /** What an AudioBuffer of this shape allocates (its own layout: channel
        list, channels padded to 4 samples, 32 bytes of slack). */
    std::size_t bufferBytes (int numChannels, std::int64_t numSamples)
    {
        // Example: 2 channels, 10 samples, 8-byte pointers gives perChannel 12, a channel list of
        // 24 rounded to 32, and a total of 96+32+32 = 160 bytes.
        const auto perChannel = ((std::size_t) numSamples + 3) & ~(std::size_t) 3;
        const auto channelList = (((std::size_t) (1 + numChannels) * sizeof (float*)) + 15) & ~(std::size_t) 15;
        return (std::size_t) numChannels * perChannel * sizeof (float) + channelList + 32;
    }
} // namespace

SharedDecodes::SharedDecodes (const Sources& s, int spareBuffers) : sources (s)
{
    spares->maxItems = (std::size_t) std::max (0, spareBuffers);
}

OwningPointer<AudioFile> SharedDecodes::takeSpare (int numChannels, std::int64_t numSamples)
{
    const auto wanted = bufferBytes (numChannels, numSamples);
    // A best fit by estimated bytes leaves the larger spares for larger decodes.
    const std::lock_guard<std::mutex> guard (spares->mutex);
    auto& items = spares->items;

    // The smallest spare that fits.
    auto best = items.end();
    for (auto it = items.begin(); it != items.end(); ++it)
        if (it->first >= wanted && (best == items.end() || it->first < best->first))
            best = it;

    if (best == items.end())
        return OwningPointer<AudioFile> (new AudioFile());

    // Moving keeps the buffer's allocation.
    OwningPointer<AudioFile> audio (new AudioFile (std::move (*best->second)));
    items.erase (best);
    return audio;
}

std::shared_ptr<const AudioFile> SharedDecodes::share (OwningPointer<AudioFile> audio)
{
    auto* raw = new AudioFile (std::move (*audio));
    // Empty audio has no allocation worth keeping, so its deleter frees it instead of pooling it.
    const auto bytes = raw->buffer.getNumSamples() == 0 ? 0 : bufferBytes (raw->buffer.getNumChannels(), raw->buffer.getNumSamples());

    return std::shared_ptr<const AudioFile> (raw, [pool = spares, bytes] (const AudioFile* done) {
        // The deleter always takes ownership, so the AudioFile is deleted whenever it is not moved
        // into the pool.
        std::unique_ptr<AudioFile> owned (const_cast<AudioFile*> (done));
        if (bytes == 0)
            return;

        const std::lock_guard<std::mutex> guard (pool->mutex);
        auto& items = pool->items;
        items.emplace_back (bytes, std::move (owned));

        // Over the cap, the smallest goes: big buffers are the costly ones to fault in again.
        if (items.size() > pool->maxItems)
            items.erase (std::min_element (items.begin(), items.end(),
                                           [] (const auto& a, const auto& b) { return a.first < b.first; }));
    });
}

std::vector<juce::String> SharedDecodes::getSourcesOf (const Track& track)
{
    std::vector<juce::String> ids;
    for (const auto& region : track.regions)
        if (region.length > 0 && std::find (ids.begin(), ids.end(), region.source) == ids.end())
            ids.push_back (region.source);
    return ids;
}

void SharedDecodes::addUser (const Track& track)
{
    const std::lock_guard<std::mutex> guard (mutex);
    for (const auto& id : getSourcesOf (track))
        ++entries[id].users;
}

std::shared_ptr<const AudioFile> SharedDecodes::get (const juce::String& id)
{
    std::unique_lock<std::mutex> guard (mutex);
    auto& entry = entries[id];
    // Waiting out a running decode of this id lets a second caller return the first caller's
    // result instead of decoding again.
    decoded.wait (guard, [&] { return ! entry.decoding; });

    if (entry.ready)
        return entry.audio;

    entry.decoding = true;
    // The lock is released during the decode so other ids decode in parallel; decoding stays true
    // and holds off this id.
    guard.unlock();

    std::shared_ptr<const AudioFile> audio;
    try
    {
        if (auto file = sources.getSource (id, [this] (int c, std::int64_t n) { return takeSpare (c, n); }))
            audio = share (std::move (file));
    }
    catch (...)
    {
        // On a throw the flag is cleared and waiters are woken with ready still false, so a waiter
        // decodes again itself.
        guard.lock();
        entry.decoding = false;
        decoded.notify_all();
        throw;
    }

    guard.lock();
    entry.decoding = false;
    entry.ready = true;
    // A source nobody registered for (a caller that skipped addUser) is kept
    // until the end, as there is no last user to let it go.
    entry.audio = audio;
    decoded.notify_all();
    return audio;
}

std::shared_ptr<const Pcm24File> SharedDecodes::getDirect (const juce::String& id)
{
    // Opening reads only the header: quick enough to do under the lock.
    const std::lock_guard<std::mutex> guard (mutex);
    auto& entry = entries[id];
    // directChecked caches a null result too, so a source that can't be read in ranges is not
    // reopened for every region.
    if (! entry.directChecked)
    {
        entry.direct = sources.openDirect (id);
        entry.directChecked = true;
    }
    return entry.direct;
}

bool SharedDecodes::readsDirectly (const Track& track)
{
    for (const auto& id : getSourcesOf (track))
    {
        const auto found = sources.items.find (id);
        // Sources absent from the map or null in it count as direct, since nothing would be
        // decoded for them.
        if (found != sources.items.end() && found->second != nullptr && getDirect (id) == nullptr)
            return false;
    }
    return true;
}

void SharedDecodes::release (const Track& track)
{
    const std::lock_guard<std::mutex> guard (mutex);
    for (const auto& id : getSourcesOf (track))
    {
        auto found = entries.find (id);
        // Dropping the entry's references lets the audio go once callers drop theirs; the reset
        // directChecked makes a later user reopen the file.
        if (found != entries.end() && --found->second.users <= 0 && ! found->second.decoding)
        {
            found->second.ready = false;
            found->second.audio.reset();
            found->second.directChecked = false;
            found->second.direct.reset();
        }
    }
}
} // namespace TR::Audio
