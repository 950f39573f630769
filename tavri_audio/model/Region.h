#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** A slice of one source placed on the project timeline. All positions are
    sample counts on the project's grid; the source is referred to by id only. */
struct Region
{
    juce::String source;
    int startTime = 0; ///< where the region's first sample lands on the timeline
    int length = 0;    ///< samples on the timeline; 0 or less contributes nothing
    int offset = 0;    ///< first source sample; negative means leading silence
    juce::String name;
};
} // namespace TR::Audio
