#pragma once

#include "tavri_audio/model/Region.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace TR::Audio
{
/** Adds volume times the region's slice of the source into the output, at
    the region's start time: the arithmetic of mixing a region buffer, without
    making one. Source channel k goes to output channel k; channels the output
    lacks are dropped. Only the part of the region inside the output is mixed. */
void mixRegion (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& source,
                const Region& region, float volume);
} // namespace TR::Audio
