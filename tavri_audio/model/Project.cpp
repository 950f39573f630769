/*
 * Creates the silent stereo 32-bit buffer that a project render starts from, and mixes one named
 * track into it, from either fetched sources or a decode cache.
 */
#include "tavri_audio/model/Project.h"

#include "tavri_audio/model/Limits.h"
#include "tavri_audio/render/TrackMix.h"

#include <stdexcept>

namespace TR::Audio
{
AudioFile Project::getFullProjectAudioFile() const
{
    // The whole length is held in memory here, so it is bounded by maxSamples rather than by the
    // project limit.
    if (length < 0 || length > Limits::maxSamples)
        throw std::length_error ("Cannot render a project of " + std::to_string (length) + " samples");

    AudioFile file;
    file.bitDepth = 32;
    file.sampleRate = sampleRate;
    file.buffer.setSize (2, length);
    file.buffer.clear();
    return file;
}

AudioFile Project::renderTrack (const Sources& trackSources, const juce::String& trackId) const
{
    auto result = getFullProjectAudioFile();

    // An unknown track id is not an error: the result stays silent at full length.
    if (const auto found = tracks.find (trackId); found != tracks.end())
        trackToBuffer (result.buffer, trackSources, found->second);

    return result;
}

AudioFile Project::renderTrack (DecodeCache& decoded, const juce::String& trackId) const
{
    auto result = getFullProjectAudioFile();

    if (const auto found = tracks.find (trackId); found != tracks.end())
        trackToBuffer (result.buffer, decoded, found->second);

    return result;
}
} // namespace TR::Audio
