#include "tavri_audio/render/RegionMix.h"

#include <algorithm>

namespace TR::Audio
{
void mixRegion (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& source,
                const Region& region, float volume)
{
    using I = std::int64_t;

    // Positions inside the region where audio (not leading or trailing silence) lies.
    const I destStart = region.offset < 0 ? -(I) region.offset : 0;
    const I sourceStart = region.offset > 0 ? (I) region.offset : 0;
    const I count = std::min ((I) region.length - destStart, (I) source.getNumSamples() - sourceStart);
    if (count <= 0)
        return;

    // Clip to the output: region sample i lands at startTime + i.
    const I first = std::max (destStart, -(I) region.startTime);
    const I end = std::min (destStart + count, (I) output.getNumSamples() - (I) region.startTime);
    if (end <= first)
        return;

    const auto channels = std::min (source.getNumChannels(), output.getNumChannels());

    for (int k = 0; k < channels; ++k)
        juce::FloatVectorOperations::addWithMultiply (output.getWritePointer (k, (int) (region.startTime + first)),
                                                      source.getReadPointer (k, (int) (sourceStart + first - destStart)),
                                                      volume, (int) (end - first));
}
} // namespace TR::Audio
