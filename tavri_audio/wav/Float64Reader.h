#pragma once

#include "tavri_audio/wav/UntrustedWav.h"

namespace TR::Audio
{
/** Reads the frames of a checked WAV body of 64-bit IEEE float samples, which
    the library's WAV reader does not take, as floats: each value becomes the
    nearest float, with values beyond full scale kept as they are (as for
    32-bit float bodies, they are clipped only when written). */
class Float64Reader : public juce::AudioFormatReader
{
public:
    Float64Reader (std::unique_ptr<juce::InputStream> body, const WavLayout& layout);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    static constexpr int chunkFrames = 1024;

    std::int64_t dataOffset;
    juce::HeapBlock<std::uint8_t> chunk;
};
} // namespace TR::Audio
