#pragma once

#include "tavri_audio/render/SharedDecodes.h"

#include <atomic>

namespace TR::Audio
{
/** A track's mix made one block of the timeline at a time, so a render never
    needs a buffer of the project's length and each block is still in cache
    when it is written. Sources that allow it are read from their files just
    for the block; others are decoded whole (once, shared). Every sample sums
    the same regions in the same order as trackToBuffer, with the same floats,
    so the result is the same to the bit. Holds the track's sources while it
    lives; blocks may be rendered on several threads at once. */
class TrackBlocks
{
public:
    TrackBlocks (const Track& track, SharedDecodes& decoded);

    /** Mixes timeline samples [blockStart, blockStart + block length) into the
        block, which is cleared first. */
    void render (juce::AudioBuffer<float>& block, std::int64_t blockStart) const;

    /** The same samples added to what the block holds. */
    void addTo (juce::AudioBuffer<float>& block, std::int64_t blockStart) const;

private:
    struct Part
    {
        Region region;
        std::shared_ptr<const AudioFile> audio;  ///< decoded whole, or
        std::shared_ptr<const Pcm24File> direct; ///< read for each block
    };

    float volume;
    std::vector<Part> parts;
    mutable std::atomic<bool> readFailed { false };
};
} // namespace TR::Audio
