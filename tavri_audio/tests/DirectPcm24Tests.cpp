#include "tavri_audio/wav/DefaultFormatManager.h"
#include "tavri_audio/wav/DirectPcm24.h"
#include "tavri_audio/wav/Pcm24File.h"
#include "testing/Fixtures.h"
#include "testing/Wav.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        EXPECT_EQ (Pcm24File::open (file, *reader), nullptr) << file.getFileName();
    }
}

TEST (DirectPcm24, RangesAddTheDecodedSamplesTimesTheGainUntilTheFileFails)
{
    TR::Testing::TempDir dir;
    // Gains the one-multiply vector loops take, their range's edge, and gains only the
    // two multiplies get right (a subnormal step on the way, or a subnormal gain), added
    // to audio or, where audio would swallow the last bits, to silence.
    const struct { float gain, holding; } cases[] = { { 0.731f, 0.125f }, { 0.0f, 0.125f }, { -1.0f, 0.5f },
                                                      { 0x1p-94f, 0.0f }, { 0x1p100f, 0.0f }, { 0x1.6a09e6p-100f, 0.0f },
                                                      { 1e-40f, 0.0f }, { 3e38f, 0.0f } };

    for (const int channels : { 1, 2 })
    {
        const auto file = dir / ("s" + juce::String (channels) + ".wav");
        std::vector<std::vector<float>> audio;
        for (int c = 0; c < channels; ++c)
            audio.push_back (loudAndQuiet (20000, 5 + c));
        TR::Testing::writeWav (file, audio, 48000, TR::Testing::WavEncoding::int24);
        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        const auto decoded = createFileFrom (*reader);
        const auto direct = Pcm24File::open (file, *reader);
        ASSERT_NE (direct, nullptr);
        EXPECT_EQ (direct->getNumChannels(), channels);
        EXPECT_EQ (direct->getNumFrames(), 20000);

        // A range spanning several read chunks whose last one ends in every kind of loop
        // (eight, four and single frames), into a destination already holding audio.
        const int first = 1234, count = 15006;
        for (const auto [gain, holding] : cases)
        {
            juce::AudioBuffer<float> got (2, count), expected (2, count);
            for (auto* b : { &got, &expected })
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (b->getWritePointer (c), holding * (float) (c + 1), count);
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::addWithMultiply (expected.getWritePointer (c),
                                                              decoded.buffer.getReadPointer (c, first), gain, count);

            ASSERT_TRUE (direct->addFrames (got.getArrayOfWritePointers(), 2, first, count, gain));
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (0, std::memcmp (got.getReadPointer (c), expected.getReadPointer (c), sizeof (float) * (size_t) count))
                    << channels << " channel(s), gain " << gain << ", channel " << c;
        }

        // The file cut short after opening: the read says so.
        juce::AudioBuffer<float> into (2, count);
        std::filesystem::resize_file (file.getFullPathName().toStdString(), 200);
        EXPECT_FALSE (direct->addFrames (into.getArrayOfWritePointers(), 2, first, count, 1.0f));
    }
}
} // namespace
