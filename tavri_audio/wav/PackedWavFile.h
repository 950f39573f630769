#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace TR::Audio
{
/** A mono or stereo 24-bit PCM WAV file written block by block: each block of
    float samples is clipped, rounded and packed in one pass into a large
    buffer and written with one call. The bytes are exactly those of the
    library's WAV writer for the same samples, RF64 included: a file whose
    RIFF size would not fit 32 bits (past 4 GiB) is written in that form,
    which the library's reader and DAWs read. Nothing is fsynced: exports and
    temporary sources are ordinary files the system may keep in its cache. */
class PackedWavFile
{
public:
    static constexpr int framesPerBlock = 1 << 17;

    /** The largest RIFF size a plain WAV header holds; beyond it the file is RF64. */
    static constexpr std::int64_t largestRiff = 0xffffffffLL;

    /** Creates the file (replacing a file's content; a symbolic link there is
        refused) and writes the header of the finished file, so the frame
        count must be known up front. `largestRiffSize` moves the switch to
        RF64 (only tests lower it, to get that form from a few bytes). */
    PackedWavFile (const juce::File& file, int numChannels, double sampleRate, std::int64_t numFrames,
                   std::int64_t largestRiffSize = largestRiff);

    /** The same on a file already open for writing; the descriptor is owned
        from here on (closed by finish() or the destructor). */
    PackedWavFile (int descriptor, int numChannels, double sampleRate, std::int64_t numFrames,
                   std::int64_t largestRiffSize = largestRiff);

    ~PackedWavFile();

    bool openedOk() const { return fd >= 0; }

    /** Bytes of the finished file: header, samples and the pad byte (the
        header is as long in both forms). */
    static std::int64_t getFileSize (int numChannels, std::int64_t numFrames);

    /** Writes `count` frames from each channel, up to framesPerBlock a call. False once anything failed. */
    bool write (const float* const* channels, int count);

    /** Writes `count` frames that are already packed: 24-bit little-endian
        samples, channels interleaved. False once anything failed. */
    bool writePacked (const std::uint8_t* frames, std::int64_t count);

    /** Pads an odd data chunk and closes the file; false when any write failed
        or fewer frames than declared were written. */
    bool finish();

    /** The errno of the first failure (open, write or close), 0 when none did. */
    int getError() const { return error; }

    /** Bytes that reached the file so far, header included. */
    std::int64_t getBytesWritten() const { return bytesWritten; }

private:
    bool writeAll (const void* data, std::size_t size);

    int fd = -1;
    int numChannels;
    std::int64_t declaredFrames, writtenFrames = 0;
    juce::HeapBlock<std::uint8_t> block;
    std::int64_t bytesWritten = 0;
    int error = 0;
    bool ok = true;

    JUCE_DECLARE_NON_COPYABLE (PackedWavFile)
};
} // namespace TR::Audio
