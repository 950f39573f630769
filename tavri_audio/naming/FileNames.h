#pragma once

#include "tavri_audio/model/Project.h"

namespace TR::Audio
{
/** Project name, "_Track_", trackOrder + 1, then "_musicianName" and
    "_instrument" when they are not empty: "Demo_Track_1_Ann_Bass". */
juce::String getTrackFileName (const Track& track, const Project& project);

/** The track file name, "_" and the track's name (the "_" even when the name is empty). */
juce::String getTakeTrackName (const Track& track, const Project& project);

/** ".mp3" for mp3, ".wav" for everything else. */
juce::String getExtension (Format format);
} // namespace TR::Audio
