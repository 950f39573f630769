#pragma once

#include "tavri_audio/render/SharedDecodes.h"

namespace TR::Audio
{
/** A track's mix made one block of the timeline at a time, so a render never
    needs a buffer of the project's length and each block is still in cache
    when it is written. Every sample sums the same regions in the same order
    as trackToBuffer, so the result is the same to the bit. Holds the track's
    decoded sources while it lives. */
class TrackBlocks
{
public:
    TrackBlocks (const Track& track, SharedDecodes& decoded);

    /** Mixes timeline samples [blockStart, blockStart + block length) into the
        block, which is cleared first. */
    void render (juce::AudioBuffer<float>& block, std::int64_t blockStart) const;

private:
    struct Part
    {
        Region region;
        std::shared_ptr<const AudioFile> audio;
    };

    float volume;
    std::vector<Part> parts;
};
} // namespace TR::Audio
