#include "tavri_audio/render/SharedDecodes.h"

#include <algorithm>

namespace TR::Audio
{
SharedDecodes::SharedDecodes (const Sources& s) : sources (s) {}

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
    decoded.wait (guard, [&] { return ! entry.decoding; });

    if (entry.ready)
        return entry.audio;

    entry.decoding = true;
    guard.unlock();

    std::shared_ptr<const AudioFile> audio;
    try
    {
        if (auto file = sources.getSource (id))
            audio = std::make_shared<const AudioFile> (std::move (*file));
    }
    catch (...)
    {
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

void SharedDecodes::release (const Track& track)
{
    const std::lock_guard<std::mutex> guard (mutex);
    for (const auto& id : getSourcesOf (track))
    {
        auto found = entries.find (id);
        if (found != entries.end() && --found->second.users <= 0 && ! found->second.decoding)
        {
            found->second.ready = false;
            found->second.audio.reset();
        }
    }
}
} // namespace TR::Audio
