#include "tavri_audio/sources/DefaultFormatManager.h"
#include "tavri_audio/sources/DirectPcm24.h"
#include "testing/Fixtures.h"
#include "testing/Wav.h"

#include <gtest/gtest.h>

namespace
{
using namespace TR::Audio;

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::FileInputStream (file), true));
}

std::vector<float> loudAndQuiet (int length, int seed)
{
    juce::Random random (seed);
    std::vector<float> v { 1.0f, -1.0f, 0.9999999f, -0.9999999f, 0.5f, -0.5f, 0.0f, 1e-7f, -1e-7f };
    while ((int) v.size() < length)
        v.push_back (random.nextFloat() * 2.0f - 1.0f);
    v.resize ((size_t) length);
    return v;
}

TEST (DirectPcm24, GivesWhatTheLibraryReaderGives)
{
    TR::Testing::TempDir dir;
    // Odd mono data ends in a pad byte; the stereo file spans several blocks.
    for (const auto& channels : { std::vector<std::vector<float>> { loudAndQuiet (1001, 1) },
                                  std::vector<std::vector<float>> { loudAndQuiet (150001, 2), loudAndQuiet (150001, 3) } })
    {
        const auto file = dir / ("s" + juce::String ((int) channels.size()) + ".wav");
        TR::Testing::writeWav (file, channels, 44100, TR::Testing::WavEncoding::int24);

        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        const auto expected = createFileFrom (*reader);

        AudioFile direct;
        direct.buffer.setSize (2, 400000); // memory in use before: every sample must be written over
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (direct.buffer.getWritePointer (c), 0.75f, 400000);

        ASSERT_TRUE (readPcm24Directly (file, *reader, direct));
        EXPECT_EQ (direct.bitDepth, expected.bitDepth);
        EXPECT_EQ (direct.sampleRate, expected.sampleRate);
        ASSERT_EQ (direct.buffer.getNumChannels(), expected.buffer.getNumChannels());
        ASSERT_EQ (direct.buffer.getNumSamples(), expected.buffer.getNumSamples());
        for (int c = 0; c < expected.buffer.getNumChannels(); ++c)
            EXPECT_EQ (0, std::memcmp (direct.buffer.getReadPointer (c), expected.buffer.getReadPointer (c),
                                       sizeof (float) * (size_t) expected.buffer.getNumSamples()))
                << "channel " << c;
    }
}

TEST (DirectPcm24, LeavesOtherFilesToTheReader)
{
    TR::Testing::TempDir dir;
    const std::vector<std::vector<float>> audio { loudAndQuiet (100, 4) };

    const auto sixteen = dir / "sixteen.wav";
    TR::Testing::writeWav (sixteen, audio, 48000, TR::Testing::WavEncoding::int16);

    // A chunk after the samples (where a second data chunk could hide).
    const auto trailing = dir / "trailing.wav";
    auto bytes = TR::Testing::makeWav (audio, 48000, TR::Testing::WavEncoding::int24);
    bytes.append ("LIST\4\0\0\0abcd", 12);
    ASSERT_TRUE (trailing.replaceWithData (bytes.getData(), bytes.getSize()));

    for (const auto& file : { sixteen, trailing })
    {
        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        AudioFile into;
        EXPECT_FALSE (readPcm24Directly (file, *reader, into)) << file.getFileName();
        EXPECT_EQ (into.buffer.getNumSamples(), 0) << file.getFileName();
    }
}
} // namespace
