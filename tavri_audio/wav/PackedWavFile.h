#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdio>
#include <memory>

namespace TR::Audio
{
/** A mono or stereo 24-bit PCM WAV file written block by block: each block of
    float samples is clipped, rounded and packed in one pass into a large
    buffer and written with one call. The bytes are exactly those of the
    library's WAV writer for the same samples. Nothing is fsynced: exports and
    temporary sources are ordinary files the system may keep in its cache. */
class PackedWavFile
{
public:
    static constexpr int framesPerBlock = 1 << 17;

    /** Opens the file (which must not exist) and writes the header of the
        finished file, so the frame count must be known up front. */
    PackedWavFile (const juce::File& file, int numChannels, double sampleRate, std::int64_t numFrames);

    bool openedOk() const { return out != nullptr; }

    /** Writes `count` frames from each channel, up to framesPerBlock a call. False once anything failed. */
    bool write (const float* const* channels, int count);

    /** Writes `count` frames that are already packed: 24-bit little-endian
        samples, channels interleaved. False once anything failed. */
    bool writePacked (const std::uint8_t* frames, std::int64_t count);

    /** Pads an odd data chunk and closes the file; false when any write failed
        or fewer frames than declared were written. */
    bool finish();

private:
    std::unique_ptr<std::FILE, int (*) (std::FILE*)> out;
    int numChannels;
    std::int64_t declaredFrames, writtenFrames = 0;
    juce::HeapBlock<std::uint8_t> block;
    bool ok = true;

    JUCE_DECLARE_NON_COPYABLE (PackedWavFile)
};
} // namespace TR::Audio
