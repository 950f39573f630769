#pragma once

#include "tavri_audio/model/Region.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace TR::Audio
{
/** The region's slice of the source: the source's channels, the region's
    length, source audio from the offset on (a negative offset starts with
    that much silence), silence where the source runs out. Throws
    std::length_error, before allocating, for an absurd region length. */
juce::AudioBuffer<float> createRegionBuffer (juce::AudioBuffer<float>& source, const Region& region);

/** A slice of a source: `length` frames from `offset` on (a negative
    offset starts with that much silence), as createRegionBuffer cuts it,
    in 64 bits so a whole long source is a slice too. */
struct SourceSlice
{
    std::int64_t offset = 0, length = 0;
};

/** Where a block of a slice meets the source: block frames [first - start,
    end - start) take source frames from sourceFirst on; none when end <= first. */
struct SliceSpan
{
    std::int64_t first = 0, end = 0, sourceFirst = 0;
};

SliceSpan placeSliceBlock (const SourceSlice& slice, std::int64_t sourceFrames, std::int64_t start, int blockLength);

/** Frames [start, start + the block's length) of the slice of the reader's
    audio, with exactly the floats createRegionBuffer gives for them: the
    block (one channel per reader channel) is cleared and the frames that lie
    in the source are read into place. False when the reader failed. */
bool readSliceBlock (juce::AudioFormatReader& reader, const SourceSlice& slice, juce::AudioBuffer<float>& block,
                     std::int64_t start);
} // namespace TR::Audio
