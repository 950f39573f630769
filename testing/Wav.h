#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace TR::Testing
{
enum class WavEncoding
{
    int16,
    int24,
    float32
};

/** The bytes of a WAV file, written by hand (not through JUCE) so tests feed
    the code under test with data it did not make. Integer samples are
    x * 2^(bits-1), rounded and clamped; float samples are stored as given. */
juce::MemoryBlock makeWav (const std::vector<std::vector<float>>& channels, int sampleRate, WavEncoding encoding);

/** Writes makeWav's bytes to the file. */
void writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, int sampleRate,
               WavEncoding encoding);

/** A WAV file as read by a small parser of its own (independent of JUCE). */
struct ParsedWav
{
    bool ok = false;
    juce::String problem;
    int formatTag = 0; ///< 1 PCM, 3 float (the sub-format for extensible files)
    int numChannels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::vector<std::vector<std::int64_t>> raw; ///< integer samples as stored (PCM only)
    std::vector<std::vector<double>> samples;   ///< value / 2^(bits-1) for PCM, the value for float

    int numFrames() const { return samples.empty() ? 0 : (int) samples[0].size(); }
};

ParsedWav parseWav (const juce::MemoryBlock& bytes);
ParsedWav readWav (const juce::File& file);
} // namespace TR::Testing
