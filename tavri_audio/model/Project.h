#pragma once

#include "tavri_audio/model/Format.h"
#include "tavri_audio/model/Track.h"

#include <map>
#include <string>

namespace TR::Audio
{
/** The page's project: tracks of regions on one sample grid. A description
    only; the sources its regions name are looked up when it is rendered. */
struct Project
{
    Format format = Format::wav;
    std::string name = "SongName";   ///< UTF-8
    double sampleRate = 48000.0;
    int length = 0;                  ///< samples of every track or mix render
    std::map<juce::String, Track> tracks;
};
} // namespace TR::Audio
