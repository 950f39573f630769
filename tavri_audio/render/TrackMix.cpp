#include "tavri_audio/render/TrackMix.h"

#include "tavri_audio/render/RegionMix.h"

namespace TR::Audio
{
void trackToBuffer (juce::AudioBuffer<float>& output, const Sources& sources, const Track& track)
{
    for (const auto& region : track.regions)
    {
        if (region.length <= 0)
            continue;

        const auto audio = sources.getSource (region.source);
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
