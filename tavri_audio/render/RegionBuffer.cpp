/*
 * Cuts a region's slice out of a source, either whole into a new buffer or one block at a time
 * from a reader, using the same offset arithmetic so both give the same floats.
 */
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

    // Both bounds are checked in 64 bits before allocating; the product caps the total floats
    // across channels at twice maxSamples.
    if (length > Limits::maxSamples || (std::int64_t) length * channels > 2 * Limits::maxSamples)
        throw std::length_error ("The region " + region.name.toStdString() + " of " + std::to_string (length)
                                 + " samples is beyond the limit of " + std::to_string (Limits::maxSamples));

    juce::AudioBuffer<float> result (channels, length);
    result.clear();

    using I = std::int64_t;
    // Example: offset -10, length 100, source 50 samples gives destStart 10, sourceStart 0, count
    // min(90, 50)=50, so frames 10..59 hold audio and the rest stays cleared.
    const I sourceStart = region.offset > 0 ? region.offset : 0;
    const I destStart = region.offset < 0 ? -(I) region.offset : 0;
    const I count = std::min ((I) length - destStart, (I) source.getNumSamples() - sourceStart);

    if (count > 0)
        for (int k = 0; k < channels; ++k)
            result.copyFrom (k, (int) destStart, source, k, (int) sourceStart, (int) count);

    return result;
}

SliceSpan placeSliceBlock (const SourceSlice& slice, std::int64_t sourceFrames, std::int64_t start, int blockLength)
{
    using I = std::int64_t;

    // Where the source's audio lies in the slice, cut to the block.
    const I destStart = slice.offset < 0 ? -slice.offset : 0;
    const I sourceStart = slice.offset > 0 ? slice.offset : 0;
    // count is zero or negative when the offset lies past the source's end; end then falls below
    // first.
    const I count = std::min<I> (slice.length - destStart, sourceFrames - sourceStart);
    const I first = std::max (start, destStart);
    const I end = std::min ({ start + blockLength, destStart + count, slice.length });
    // Example: offset 5, start 100 gives first 100 and sourceFirst 5+100-0=105.
    return { first, end, sourceStart + first - destStart };
}

bool readSliceBlock (juce::AudioFormatReader& reader, const SourceSlice& slice, juce::AudioBuffer<float>& block,
                     std::int64_t start)
{
    // Clearing first leaves silence wherever the span does not reach.
    block.clear();
    const auto span = placeSliceBlock (slice, reader.lengthInSamples, start, block.getNumSamples());
    if (span.end <= span.first)
        return true;

    std::vector<float*> channels ((size_t) block.getNumChannels());
    for (int k = 0; k < block.getNumChannels(); ++k)
        channels[(size_t) k] = block.getWritePointer (k, (int) (span.first - start));

    return reader.read (channels.data(), (int) channels.size(), span.sourceFirst, (int) (span.end - span.first));
}
} // namespace TR::Audio
