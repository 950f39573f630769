#pragma once

#include "tavri_audio/model/Project.h"
#include "tavri_audio/render/DecodeCache.h"
#include "tavri_audio/render/SharedDecodes.h"

/*  The whole-buffer render: every track mixed into a buffer of the project's
    length. Exports never use it (they render a block of the timeline at a
    time, TrackBlocks, with the same floats); it is the straightforward
    reference that the tests, the bench and the fuzzer check the block render
    against. */

namespace TR::Audio
{
/** Silent stereo audio of the project's length and rate. Throws
    std::length_error for a negative or absurd length, before allocating. */
AudioFile getFullProjectAudioFile (const Project& project);

/** The track under the id mixed alone into a silent project-length stereo
    buffer; silence when there is no such track. Decodes a source afresh for
    every region that uses it. */
AudioFile renderTrack (const Project& project, const Sources& sources, const juce::String& trackId);

/** The same render, decoding each source at most once per cache. */
AudioFile renderTrack (const Project& project, DecodeCache& decoded, const juce::String& trackId);

/** Adds every region of the track, times the track's volume, into the
    output. Regions of length 0 or less, or whose source is missing or empty,
    add nothing. Decodes the source afresh for every region. */
void trackToBuffer (juce::AudioBuffer<float>& output, const Sources& sources, const Track& track);

/** The same mix, with sources decoded at most once per cache. */
void trackToBuffer (juce::AudioBuffer<float>& output, DecodeCache& decoded, const Track& track);

/** The same mix, with sources shared between threads (the track stays registered). */
void trackToBuffer (juce::AudioBuffer<float>& output, SharedDecodes& decoded, const Track& track);
} // namespace TR::Audio
