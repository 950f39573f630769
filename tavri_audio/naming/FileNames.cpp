/*
 * Builds the labels that export file names are made from, using the project's name and a track's
 * order, musician, instrument and name.
 */
#include "tavri_audio/naming/FileNames.h"

namespace TR::Audio
{
juce::String getTrackFileName (const Track& track, const Project& project)
{
    // The order is widened before one is added, so a trackOrder of 2147483647 shows as 2147483648
    // instead of overflowing.
    auto name = juce::String::fromUTF8 (project.name.c_str()) + "_" + "Track_"
                + juce::String ((juce::int64) track.trackOrder + 1);

    if (track.musicianName.isNotEmpty())
        name << "_" << track.musicianName;
    if (track.instrument.isNotEmpty())
        name << "_" << track.instrument;

    return name;
}

juce::String getTakeTrackName (const Track& track, const Project& project)
{
    return getTrackFileName (track, project) + "_" + track.name;
}

juce::String getExtension (Format format)
{
    return format == Format::mp3 ? ".mp3" : ".wav";
}
} // namespace TR::Audio
