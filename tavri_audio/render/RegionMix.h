#pragma once

#include "tavri_audio/model/Region.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace TR::Audio
{
/** Where a region's audio meets an output: output samples [outputStart,
    outputStart + count) take the source's samples from sourceStart on. The
    leading silence of a negative offset, the source's end, the region's
    length and the output's bounds all cut it; count <= 0 when nothing is left. */
struct RegionSpan
{
    std::int64_t outputStart = 0, sourceStart = 0, count = 0;
};

RegionSpan placeRegion (const Region& region, std::int64_t sourceLength, std::int64_t outputLength);

/** Adds volume times the region's slice of the source into the output, at
    the region's start time: the arithmetic of mixing a region buffer, without
    making one. Source channel k goes to output channel k; channels the output
    lacks are dropped. Only the part of the region inside the output is mixed. */
void mixRegion (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& source,
                const Region& region, float volume);
} // namespace TR::Audio
