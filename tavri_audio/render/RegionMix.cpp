/*
 * Places a region on an output timeline and mixes it there, clipping away leading silence, the
 * source's end, the region's length and the output's bounds without building a region buffer.
 */
#include "tavri_audio/render/RegionMix.h"

#include <algorithm>

namespace TR::Audio
{
RegionSpan placeRegion (const Region& region, std::int64_t sourceLength, std::int64_t outputLength)
{
    using I = std::int64_t;

    // Positions inside the region where audio (not leading or trailing silence) lies.
    const I destStart = region.offset < 0 ? -(I) region.offset : 0;
    const I sourceStart = region.offset > 0 ? (I) region.offset : 0;
    const I count = std::min ((I) region.length - destStart, sourceLength - sourceStart);
    if (count <= 0)
        return {};

    // Clip to the output: region sample i lands at startTime + i.
    const I first = std::max (destStart, -(I) region.startTime);
    const I end = std::min (destStart + count, outputLength - (I) region.startTime);
    if (end <= first)
        return {};

    return { (I) region.startTime + first, sourceStart + first - destStart, end - first };
}

void mixRegion (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& source,
                const Region& region, float volume)
{
    const auto span = placeRegion (region, source.getNumSamples(), output.getNumSamples());
    if (span.count <= 0)
        return;

    // Extra source channels are dropped, and extra output channels get nothing.
    const auto channels = std::min (source.getNumChannels(), output.getNumChannels());

    for (int k = 0; k < channels; ++k)
        juce::FloatVectorOperations::addWithMultiply (output.getWritePointer (k, (int) span.outputStart),
                                                      source.getReadPointer (k, (int) span.sourceStart),
                                                      volume, (int) span.count);
}
} // namespace TR::Audio
