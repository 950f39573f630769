#pragma once

#include "tavri_audio/model/Region.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace TR::Audio
{
/** The region's slice of the source: the source's channels, the region's
    length, source audio from the offset on (a negative offset starts with
    that much silence), silence where the source runs out. Throws
    std::length_error, before allocating, for an absurd region length. */
juce::AudioBuffer<float> createRegionBuffer (juce::AudioBuffer<float>& source, const Region& region);
} // namespace TR::Audio
