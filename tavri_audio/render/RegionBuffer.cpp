#include "tavri_audio/render/RegionBuffer.h"

#include "tavri_audio/model/Limits.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace TR::Audio
{
juce::AudioBuffer<float> createRegionBuffer (juce::AudioBuffer<float>& source, const Region& region)
{
    const auto length = std::max (0, region.length);
    const auto channels = source.getNumChannels();

    if (length > Limits::maxSamples || (std::int64_t) length * channels > 2 * Limits::maxSamples)
        throw std::length_error ("The region " + region.name.toStdString() + " of " + std::to_string (length)
                                 + " samples is beyond the limit of " + std::to_string (Limits::maxSamples));

    juce::AudioBuffer<float> result (channels, length);
    result.clear();

    using I = std::int64_t;
    const I sourceStart = region.offset > 0 ? region.offset : 0;
    const I destStart = region.offset < 0 ? -(I) region.offset : 0;
    const I count = std::min ((I) length - destStart, (I) source.getNumSamples() - sourceStart);

    if (count > 0)
        for (int k = 0; k < channels; ++k)
            result.copyFrom (k, (int) destStart, source, k, (int) sourceStart, (int) count);

    return result;
}

bool readSliceBlock (juce::AudioFormatReader& reader, const SourceSlice& slice, juce::AudioBuffer<float>& block,
                     std::int64_t start)
{
    using I = std::int64_t;
    block.clear();

    // Where the source's audio lies in the slice, cut to the block.
    const I destStart = slice.offset < 0 ? -slice.offset : 0;
    const I sourceStart = slice.offset > 0 ? slice.offset : 0;
    const I count = std::min<I> (slice.length - destStart, reader.lengthInSamples - sourceStart);
    const I first = std::max (start, destStart);
    const I end = std::min ({ start + block.getNumSamples(), destStart + count, slice.length });
    if (end <= first)
        return true;

    std::vector<float*> channels ((size_t) block.getNumChannels());
    for (int k = 0; k < block.getNumChannels(); ++k)
        channels[(size_t) k] = block.getWritePointer (k, (int) (first - start));

    return reader.read (channels.data(), (int) channels.size(), sourceStart + first - destStart, (int) (end - first));
}
} // namespace TR::Audio
