#pragma once

#include "tavri_audio/model/Region.h"

#include <vector>

namespace TR::Audio
{
/** One track of the project: its regions and the labels used in file names. */
struct Track
{
    float volume = 1.0f; ///< linear gain, no clamping
    int trackOrder = 0;  ///< position in the page; file names show it plus one
    juce::String instrument;
    juce::String musicianName;
    juce::String name;
    std::vector<Region> regions;
};
} // namespace TR::Audio
