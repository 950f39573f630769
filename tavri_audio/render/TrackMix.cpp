/*
 * Renders one track of a project into a silent stereo buffer as long as the project. renderTrack
 * builds that buffer with getFullProjectAudioFile, looks the track up by id, and hands it to the
 * trackToBuffer overload that matches the source provider. Each overload walks the track's regions
 * in order, skips any region with no length or no usable audio, and passes the rest to mixRegion
 * with the track's volume. The three overloads differ only in how they fetch a region's decoded
 * audio.
 */
#include "tavri_audio/render/TrackMix.h"

#include "tavri_audio/model/Limits.h"
#include "tavri_audio/render/RegionMix.h"

#include <stdexcept>

namespace TR::Audio
{
AudioFile getFullProjectAudioFile (const Project& project)
{
    // The check runs before setSize, so a negative or oversized length never reaches the
    // allocation; a length of 0 passes and gives an empty buffer.
    if (project.length < 0 || project.length > Limits::maxSamples)
        throw std::length_error ("Cannot render a project of " + std::to_string (project.length) + " samples");

    AudioFile file;
    file.bitDepth = 32;
    file.sampleRate = project.sampleRate;
    file.buffer.setSize (2, project.length);
    // setSize does not zero the samples, so clearing gives the silent base that regions are added
    // onto.
    file.buffer.clear();
    return file;
}

AudioFile renderTrack (const Project& project, const Sources& sources, const juce::String& trackId)
{
    auto result = getFullProjectAudioFile (project);

    // An unknown id is not an error: the silent buffer comes back unchanged.
    if (const auto found = project.tracks.find (trackId); found != project.tracks.end())
        trackToBuffer (result.buffer, sources, found->second);

    return result;
}

AudioFile renderTrack (const Project& project, DecodeCache& decoded, const juce::String& trackId)
{
    auto result = getFullProjectAudioFile (project);

    if (const auto found = project.tracks.find (trackId); found != project.tracks.end())
        trackToBuffer (result.buffer, decoded, found->second);

    return result;
}

void trackToBuffer (juce::AudioBuffer<float>& output, const Sources& sources, const Track& track)
{
    for (const auto& region : track.regions)
    {
        if (region.length <= 0)
            continue;

        const auto audio = sources.getSource (region.source);
        // A null or empty decode is skipped, so mixRegion only ever gets audio that has samples.
        if (audio == nullptr || audio->buffer.getNumSamples() == 0)
            continue;

        mixRegion (output, audio->buffer, region, track.volume);
    }
}

void trackToBuffer (juce::AudioBuffer<float>& output, DecodeCache& decoded, const Track& track)
{
    for (const auto& region : track.regions)
    {
        if (region.length <= 0)
            continue;

        const auto* buffer = decoded.get (region.source);
        if (buffer == nullptr || buffer->getNumSamples() == 0)
            continue;

        mixRegion (output, *buffer, region, track.volume);
    }
}

void trackToBuffer (juce::AudioBuffer<float>& output, SharedDecodes& decoded, const Track& track)
{
    for (const auto& region : track.regions)
    {
        if (region.length <= 0)
            continue;

        const auto audio = decoded.get (region.source);
        if (audio == nullptr || audio->buffer.getNumSamples() == 0)
            continue;

        mixRegion (output, audio->buffer, region, track.volume);
    }
}
} // namespace TR::Audio
