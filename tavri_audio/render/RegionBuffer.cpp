#include "tavri_audio/render/RegionBuffer.h"

#include "tavri_audio/model/Limits.h"

#include <stdexcept>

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
} // namespace TR::Audio
