#include "tavri_audio/render/TrackBlocks.h"

#include "tavri_audio/render/RegionMix.h"

namespace TR::Audio
{
TrackBlocks::TrackBlocks (const Track& track, SharedDecodes& decoded) : volume (track.volume)
{
    for (const auto& region : track.regions)
    {
        if (region.length <= 0)
            continue;

        auto audio = decoded.get (region.source);
        if (audio == nullptr || audio->buffer.getNumSamples() == 0)
            continue;

        parts.push_back ({ region, std::move (audio) });
    }
}

void TrackBlocks::render (juce::AudioBuffer<float>& block, std::int64_t blockStart) const
{
    using I = std::int64_t;
    block.clear();
    const I blockEnd = blockStart + block.getNumSamples();

    for (const auto& part : parts)
    {
        // Where the region's audio lies on the timeline; it adds nothing outside.
        const auto& r = part.region;
        const I destStart = r.offset < 0 ? -(I) r.offset : 0;
        const I first = (I) r.startTime + destStart;
        const I last = (I) r.startTime + (I) r.length;
        if (last <= blockStart || first >= blockEnd)
            continue;

        // Overlapping, the shifted start lies within (-length, block length): it fits.
        auto shifted = r;
        shifted.startTime = (int) ((I) r.startTime - blockStart);
        mixRegion (block, part.audio->buffer, shifted, volume);
    }
}
} // namespace TR::Audio
