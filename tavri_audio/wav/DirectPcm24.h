#pragma once

#include <cstring>

#include "tavri_audio/wav/AudioFile.h"
#include "tavri_audio/wav/UntrustedWav.h"

namespace TR::Audio
{
/** Reads a plain 24-bit PCM WAV file (its data chunk the last thing in it)
    straight into float, in large blocks and one pass, giving exactly what the
    library's WAV reader gives (the value of each sample over 2^23). `reader`
    is the library's reader already opened on the file: the file is only taken
    when its own view of the header agrees. False, with nothing read, when the
    file is not of that kind; the caller then reads it the usual way.
    Reuses the AudioFile's buffer memory when big enough. */
bool readPcm24Directly (const juce::File& file, const juce::AudioFormatReader& reader, AudioFile& into);

/** The layout of a file readPcm24Directly takes (mono or stereo 24-bit PCM
    that the reader reads the same way, its samples the last thing in the
    file), or nothing. Reads the header from the stream's start. */
std::optional<WavLayout> findPcm24Layout (juce::InputStream& in, const juce::AudioFormatReader& reader);

/** The float the library's reader makes of the little-endian 24-bit sample
    at p, which must have a fourth readable byte after it. */
inline float pcm24ToFloat (const std::uint8_t* p)
{
    std::uint32_t word;
    std::memcpy (&word, p, 4);
    // The reader puts the 24 bits at the top of an int and scales by
    // 1 / 0x7fffffff as a float, which is 2^-31: exact for every sample.
    return (float) (int) (juce::ByteOrder::swapIfBigEndian (word) << 8) * (1.0f / static_cast<float> (0x7fffffff));
}
} // namespace TR::Audio
