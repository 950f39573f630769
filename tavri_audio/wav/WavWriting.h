#pragma once

#include "tavri_audio/wav/AudioFile.h"

namespace TR::Audio
{
/** How writing one file went. */
struct WriteResult
{
    bool ok = false;
    int error = 0;              ///< errno of the first failure (open, write or close); 0 when ok
    std::int64_t written = 0;   ///< bytes that reached the file
    std::int64_t expected = 0;  ///< bytes of the whole file
};

/** Bytes of the 24-bit WAV file the audio makes (an estimate beyond two channels). */
std::int64_t getWavFileSize (int numChannels, std::int64_t numFrames);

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
