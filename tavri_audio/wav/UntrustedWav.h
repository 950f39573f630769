#pragma once

#include "tavri_audio/wav/AudioFile.h"

namespace TR::Audio
{
/** The shape of a WAV body as its header declares it, after checking. */
struct WavLayout
{
    bool isFloat = false;
    int numChannels = 0;
    int bitsPerSample = 0;
    std::uint32_t sampleRate = 0;
    std::int64_t dataOffset = 0; ///< where the first sample frame starts in the body
    std::int64_t numFrames = 0;  ///< whole frames that are really present
};

/** Checks a WAV body from the network before any decoder sees it: a RIFF/WAVE
    file, or an RF64 or BW64 one whose 64-bit sizes (in its ds64 chunk, which
    must come first, and its table) all lie inside the body, with one PCM
    (8/16/24/32-bit) or IEEE float (32 or 64-bit) format, 1 to 64 channels, a
    block alignment that matches and a data chunk inside the body. A data size
    beyond the body, or one never filled in, means the frames that arrived.
    Returns the layout, or an empty optional with the reason in `problem`.
    Reads from the stream's current position. */
std::optional<WavLayout> checkWavHeader (juce::InputStream& body, juce::String& problem);

/** Opens an untrusted WAV body for reading its frames in any order and
    amount (reads past the end give zeros): checks it, then hands JUCE's WAV
    reader a minimal header of our own followed by the body's sample frames,
    so none of the body's other chunks reach the reader; 64-bit float, which
    that reader lacks, goes to a reader of our own that gives each value as
    the nearest float. Null, with the reason in `problem`, when the body is
    not a usable WAV or holds no frames. `layout` is the checked layout. */
std::unique_ptr<juce::AudioFormatReader> openUntrustedWav (std::unique_ptr<juce::InputStream> body, WavLayout& layout,
                                                           juce::String& problem);

/** Decodes an untrusted WAV body whole, in memory, through openUntrustedWav:
    only as much as a render buffer may hold. An empty AudioFile, with the
    reason in `problem`, when the body is not a usable WAV or is too long.
    Never throws for bad input. */
AudioFile decodeUntrustedWav (std::unique_ptr<juce::InputStream> body, juce::String& problem);
} // namespace TR::Audio
