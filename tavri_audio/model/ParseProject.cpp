/*
 * Builds a Project from the page's JSON. The header's name, rate and length are read and checked
 * before any track. Then each track and its regions are read field by field, so any missing key or
 * wrong type throws before a Project is returned.
 */
#include "tavri_audio/model/ParseProject.h"

#include "tavri_audio/model/JsonReads.h"
#include "tavri_audio/model/Limits.h"

#include <limits>
#include <stdexcept>

namespace TR::Audio
{
namespace
{
    using namespace JsonReads;

    constexpr double maxSampleRate = 10'000'000.0;

    juce::String text (const json& object, const char* key)
    {
        return juce::String::fromUTF8 (readString (object, key).c_str());
    }

    Region readRegion (const json& r)
    {
        Region region;
        region.length = readInt (r, "length");
        region.offset = readInt (r, "offset");
        region.source = text (r, "source");
        region.startTime = readInt (r, "start_time");
        region.name = text (r, "name");
        return region;
    }

    Track readTrack (const json& t)
    {
        Track track;
        track.name = text (t, "name");
        track.volume = readFloat (t, "volume");
        track.trackOrder = readInt (t, "trackOrder");
        track.musicianName = text (t, "musicianName");
        track.instrument = text (t, "instrument");

        // An array and an object of regions are read the same way: the keys are ignored, and the
        // regions keep the order that items() gives.
        for (const auto& [key, region] : member (t, "regions").items())
            track.regions.push_back (readRegion (region));

        return track;
    }

    void checkGeometry (const Project& project)
    {
        // A length can't pass the limit (it is read as a 32-bit count), only fall below zero.
        static_assert (Limits::maxProjectLength == std::numeric_limits<decltype (project.length)>::max());
        // A negative length is refused here; a float -1.5, for example, truncates to -1.
        if (project.length < 0)
            throw std::length_error ("The project length is negative (" + std::to_string (project.length) + " samples)");

        // Written as a negated range so that a NaN rate fails too; zero and negative rates are
        // refused, while 48000 passes.
        if (! (project.sampleRate > 0.0 && project.sampleRate <= maxSampleRate))
            throw std::out_of_range ("The project sample rate of " + std::to_string (project.sampleRate) + " Hz is not usable");
    }
} // namespace

Project parseProject (const json& document)
{
    Project project;

    const auto& header = member (document, "project");
    project.name = readString (header, "name");
    project.sampleRate = readDouble (header, "sample_rate");
    project.length = readInt (header, "length");
    checkGeometry (project);

    // Each JSON key becomes the track's id, and the map then holds the tracks in key order.
    for (const auto& [key, track] : member (document, "tracks").items())
        project.tracks[juce::String::fromUTF8 (key.c_str())] = readTrack (track);

    return project;
}
} // namespace TR::Audio
