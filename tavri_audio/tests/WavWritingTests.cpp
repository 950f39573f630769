#include "tavri_audio/wav/WavWriting.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace TR::Audio;

/** What the library's own WAV writer makes of the same audio. */
juce::MemoryBlock writtenByLibrary (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream, sampleRate, juce::AudioChannelSet::canonicalChannelSet (buffer.getNumChannels()), 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }
    return bytes;
}

/** Values where clipping, rounding and the drop to 24 bits can go wrong. */
std::vector<float> edgeValues()
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    std::vector<float> v { 0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 0.99999994f, -0.99999994f, 1e-10f, -1e-10f,
                           std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                           inf, -inf, std::numeric_limits<float>::quiet_NaN(), 0.5f, -0.5f, 1e30f, -1e30f };

    // Both sides of the points where the 32-bit value crosses a 24-bit step
    // or lands half-way between two 32-bit steps.
    for (const double step : { 1.0, 128.0, 255.5, 256.0, 256.5, 1000.0 * 256.0, 8388607.0 * 256.0 })
    {
        for (const double sign : { 1.0, -1.0 })
        {
            const auto at = (float) (sign * step / std::numeric_limits<int>::max());
            v.push_back (at);
            v.push_back (std::nextafter (at, 2.0f));
            v.push_back (std::nextafter (at, -2.0f));
        }
    }

    juce::Random random (42);
    for (int i = 0; i < 5000; ++i)
        v.push_back ((random.nextFloat() * 2.4f - 1.2f) / (float) (1 << random.nextInt (24)));

    return v;
}

TEST (WavWriting, BytesMatchTheLibraryWriter)
{
    const auto values = edgeValues();
    TR::Testing::TempDir dir;

    // Odd frame counts in mono leave an odd data chunk, which gets a pad byte.
    for (const int channels : { 1, 2, 3 })
    {
        for (const int frames : { 1, 7, (int) values.size(), (1 << 17) + 3 })
        {
            juce::AudioBuffer<float> buffer (channels, frames);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample (c, i, values[(size_t) (i * channels + c) % values.size()]);

            AudioFile audio;
            audio.sampleRate = 44100.0;
            audio.buffer = buffer;
            const auto file = dir / ("out" + juce::String (channels) + "_" + juce::String (frames) + ".wav");
            writeWavFile (audio, file);

            juce::MemoryBlock ours;
            ASSERT_TRUE (file.loadFileAsData (ours));
            const auto theirs = writtenByLibrary (buffer, audio.sampleRate);
            EXPECT_EQ (ours.getSize(), theirs.getSize()) << channels << " channels, " << frames << " frames";
            EXPECT_TRUE (ours == theirs) << channels << " channels, " << frames << " frames";
        }
    }
}
} // namespace
