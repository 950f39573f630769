/*
 * Mixes one track block by block. The constructor picks, for each region, either a file read in
 * ranges or a shared whole decode. addTo adds each overlapping region into a block by shifting its
 * start time into block coordinates and reusing placeRegion and mixRegion. The parts hold their
 * sources, keeping them alive while this object lives.
 */
#include "tavri_audio/render/TrackBlocks.h"

#include "tavri_audio/render/RegionMix.h"

#include <iostream>

namespace TR::Audio
{
TrackBlocks::TrackBlocks (const Track& track, SharedDecodes& decoded) : volume (track.volume)
{
    for (const auto& region : track.regions)
    {
        // Empty regions add nothing and are left out, as are sources that are missing or decode to
        // 0 samples.
        if (region.length <= 0)
            continue;

        if (auto direct = decoded.getDirect (region.source))
        {
            parts.push_back ({ region, nullptr, std::move (direct) });
            continue;
        }

        auto audio = decoded.get (region.source);
        if (audio == nullptr || audio->buffer.getNumSamples() == 0)
            continue;

        parts.push_back ({ region, std::move (audio), nullptr });
    }
}

void TrackBlocks::render (juce::AudioBuffer<float>& block, std::int64_t blockStart) const
{
    block.clear();
    addTo (block, blockStart);
}

void TrackBlocks::addTo (juce::AudioBuffer<float>& block, std::int64_t blockStart) const
{
    using I = std::int64_t;
    const I blockEnd = blockStart + block.getNumSamples();

    for (const auto& part : parts)
    {
        // Where the region's audio lies on the timeline; it adds nothing outside.
        const auto& r = part.region;
        const I destStart = r.offset < 0 ? -(I) r.offset : 0;
        const I first = (I) r.startTime + destStart;
        const I last = (I) r.startTime + (I) r.length;
        // first starts after any leading silence from a negative offset; for example, startTime
        // 1000 with offset -30 gives first 1030.
        if (last <= blockStart || first >= blockEnd)
            continue;

        // Overlapping, the shifted start lies within (-length, block length): it fits.
        auto shifted = r;
        shifted.startTime = (int) ((I) r.startTime - blockStart);

        if (part.audio != nullptr)
        {
            mixRegion (block, part.audio->buffer, shifted, volume);
            continue;
        }

        const auto span = placeRegion (shifted, part.direct->getNumFrames(), block.getNumSamples());
        if (span.count <= 0)
            continue;

        // Direct reads fill at most two channels.
        float* dest[2] = {};
        const auto numDest = std::min (2, block.getNumChannels());
        for (int k = 0; k < numDest; ++k)
            dest[k] = block.getWritePointer (k, (int) span.outputStart);

        // exchange lets only the first read failure of this object print, even with blocks
        // rendering on several threads.
        if (! part.direct->addFrames (dest, numDest, span.sourceStart, (int) span.count, volume)
            && ! readFailed.exchange (true))
            std::cout << "Source " << r.source << ": its file could not be read; the rest of its audio is silent"
                      << std::endl;
    }
}
} // namespace TR::Audio
