#pragma once

#include "tavri_audio/cache/Sources.h"
#include "tavri_audio/model/Format.h"
#include "tavri_audio/model/Track.h"

#include <map>
#include <string>

namespace TR::Audio
{
class DecodeCache;

/** The page's project: tracks of regions on one sample grid, plus the
    sources its JSON listed (fetched while parsing). */
struct Project
{
    Format format = Format::wav;
    std::string name = "SongName";   ///< UTF-8
    double sampleRate = 48000.0;
    int length = 0;                  ///< samples of every track or mix render
    std::map<juce::String, Track> tracks;
    Sources sources;

    /** Silent stereo audio of the project's length and rate. Throws
        std::length_error for a negative or absurd length, before allocating. */
    AudioFile getFullProjectAudioFile() const;

    /** The track under the id mixed alone into a silent project-length
        stereo buffer; silence when there is no such track. Decodes a source
        afresh for every region that uses it. */
    AudioFile renderTrack (const Sources& sources, const juce::String& trackId) const;

    /** The same render, decoding each source at most once per cache. */
    AudioFile renderTrack (DecodeCache& decoded, const juce::String& trackId) const;
};
} // namespace TR::Audio
