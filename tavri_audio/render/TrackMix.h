#pragma once

#include "tavri_audio/model/Track.h"
#include "tavri_audio/render/DecodeCache.h"
#include "tavri_audio/render/SharedDecodes.h"

namespace TR::Audio
{
/** Adds every region of the track, times the track's volume, into the
    output. Regions of length 0 or less, or whose source is missing or empty,
    add nothing. Decodes the source afresh for every region. */
void trackToBuffer (juce::AudioBuffer<float>& output, const Sources& sources, const Track& track);

/** The same mix, with sources decoded at most once per cache. */
void trackToBuffer (juce::AudioBuffer<float>& output, DecodeCache& decoded, const Track& track);

/** The same mix, with sources shared between threads (the track stays registered). */
void trackToBuffer (juce::AudioBuffer<float>& output, SharedDecodes& decoded, const Track& track);
} // namespace TR::Audio
