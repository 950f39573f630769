#pragma once

#include "tavri_audio/wav/AudioFile.h"

#include <memory>

namespace TR::Audio
{
class PackedWavFile;

/** How writing one file went. */
struct WriteResult
{
    bool ok = false;
    int error = 0;              ///< errno of the first failure (open, write or close); 0 when ok
    std::int64_t written = 0;   ///< bytes that reached the file
    std::int64_t expected = 0;  ///< bytes of the whole file
};

/** Bytes of the 24-bit WAV file the audio makes (its header is as long whatever the channels). */
std::int64_t getWavFileSize (int numChannels, std::int64_t numFrames);

/** A 24-bit integer PCM WAV file of a known length written a block at a
    time into a file open for writing (the descriptor is owned and closed
    here), so no more than a block is ever held: mono and stereo packed
    straight from the floats (PackedWavFile), more channels through the
    library's writer. Either way the bytes are those of writing the whole
    audio at once, RF64 past 4 GiB. */
class WavBlockWriter
{
public:
    WavBlockWriter (int descriptor, int numChannels, double sampleRate, std::int64_t numFrames);
    ~WavBlockWriter();

    /** Most frames one write() takes. */
    int getMaxBlock() const;

    /** Appends `count` frames from each channel; false once anything failed. */
    bool write (const float* const* channels, int count);

    /** Finishes the header and closes the file: ok only when every write
        succeeded and exactly the declared frames were written. */
    WriteResult finish();

private:
    struct Library;
    std::unique_ptr<PackedWavFile> packed;
    std::unique_ptr<Library> library;
    std::int64_t declaredFrames, writtenFrames = 0;
    int numChannels;

    JUCE_DECLARE_NON_COPYABLE (WavBlockWriter)
};

/** Writes the audio as a 24-bit integer PCM WAV file at its own sample rate
    into a file open for writing; the descriptor is owned and closed here.
    Audio without samples or channels is refused (nothing written, not ok). */
WriteResult writeWavFile (const AudioFile& audio, int descriptor);

/** The same into the file at the path: a file there has its content
    replaced, a symbolic link or a folder there is refused (never deleted);
    missing folders are created.
    A failure prints one line and removes what was written. */
WriteResult writeWavFile (const AudioFile& audio, const juce::File& file);
} // namespace TR::Audio
