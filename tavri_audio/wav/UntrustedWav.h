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
    file with one PCM (8/16/24/32-bit) or IEEE float (32-bit) format, 1 to 64
    channels, a block alignment that matches, a data chunk inside the body and
    a size a render could use. Returns the layout, or an empty optional with
    the reason in `problem`. Reads from the stream's current position. */
std::optional<WavLayout> checkWavHeader (juce::InputStream& body, juce::String& problem);

/** Decodes an untrusted WAV body: checks it, then hands JUCE's WAV reader a
    minimal header of our own followed by the body's sample frames, so none of
    the body's other chunks reach the reader. An empty AudioFile, with the
    reason in `problem`, when the body is not a usable WAV. Never throws for
    bad input. */
AudioFile decodeUntrustedWav (std::unique_ptr<juce::InputStream> body, juce::String& problem);
} // namespace TR::Audio
