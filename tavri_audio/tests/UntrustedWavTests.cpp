#include "tavri_audio/wav/UntrustedWav.h"
#include "testing/Wav.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace TR::Audio;
using TR::Testing::makeWav;
using TR::Testing::WavEncoding;

// Offsets in the canonical 44-byte header makeWav writes.
constexpr int tagAt = 20, channelsAt = 22, rateAt = 24, alignAt = 32, bitsAt = 34, dataIdAt = 36, dataSizeAt = 40;

void put16 (juce::MemoryBlock& b, int at, int v)
{
    b[at] = (char) (v & 0xff);
    b[at + 1] = (char) ((v >> 8) & 0xff);
}

void put32 (juce::MemoryBlock& b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (char) ((v >> (8 * i)) & 0xff);
}

AudioFile decode (const juce::MemoryBlock& bytes, juce::String& problem)
{
    // Not a copying stream: JUCE's MemoryBlock assignment passes null to memcpy for an empty block.
    return decodeUntrustedWav (std::make_unique<juce::MemoryInputStream> (bytes.getData(), bytes.getSize(), false), problem);
}

const std::vector<float> samples { 0.5f, -0.25f, 0.0f, 0.75f };

TEST (UntrustedWav, DecodesSaneBodies)
{
    for (const auto encoding : { WavEncoding::int16, WavEncoding::int24, WavEncoding::float32 })
    {
        juce::String problem;
        const auto audio = decode (makeWav ({ samples, samples }, 22050, encoding), problem);
        ASSERT_EQ (audio.buffer.getNumChannels(), 2) << problem;
        ASSERT_EQ (audio.buffer.getNumSamples(), 4);
        EXPECT_EQ (audio.sampleRate, 22050.0);
        EXPECT_EQ (audio.bitDepth, encoding == WavEncoding::int16 ? 16 : encoding == WavEncoding::int24 ? 24 : 32);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (audio.buffer.getSample (1, i), samples[(size_t) i]);
    }
}

TEST (UntrustedWav, RefusesHostileHeadersBeforeTheReaderSeesThem)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
        const char* problem;
    };

    const std::vector<Case> cases {
        { "absurd channel count", [] (auto& b) { put16 (b, channelsAt, 65535); }, "channels" },
        { "no channels", [] (auto& b) { put16 (b, channelsAt, 0); }, "channels" },
        { "zero block alignment", [] (auto& b) { put16 (b, alignAt, 0); }, "block alignment" },
        { "block alignment that does not match", [] (auto& b) { put16 (b, alignAt, 3); }, "block alignment" },
        { "12-bit samples", [] (auto& b) { put16 (b, bitsAt, 12); }, "12-bit" },
        { "zero bits", [] (auto& b) { put16 (b, bitsAt, 0); }, "0-bit" },
        { "compressed format", [] (auto& b) { put16 (b, tagAt, 2); }, "sample format 2" },
        { "64-bit float", [] (auto& b) { put16 (b, tagAt, 3); put16 (b, bitsAt, 64); }, "64-bit float" },
        { "zero sample rate", [] (auto& b) { put32 (b, rateAt, 0); }, "sample rate" },
        { "not RIFF", [] (auto& b) { b[0] = 'X'; }, "not a RIFF" },
        { "short format chunk", [] (auto& b) { put32 (b, 16, 8); }, "format" },
        { "no data chunk", [] (auto& b) { std::memcpy ((char*) b.getData() + dataIdAt, "junk", 4); }, "no data chunk" },
        { "no format chunk", [] (auto& b) { std::memcpy ((char*) b.getData() + 12, "junk", 4); }, "no format chunk" },
        { "a chunk that claims to be 4 GB", [] (auto& b) { std::memcpy ((char*) b.getData() + 12, "junk", 4); put32 (b, 16, 0xffffffff); }, "no format chunk" },
        { "nothing after the header", [] (auto& b) { put32 (b, dataSizeAt, 0); b.setSize (44); }, "no samples" },
        { "empty body", [] (auto& b) { b.setSize (0); }, "not a RIFF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bytes = makeWav ({ samples, samples }, 48000, WavEncoding::int16);
        c.damage (bytes);

        juce::String problem;
        const auto audio = decode (bytes, problem);
        EXPECT_EQ (audio.buffer.getNumSamples(), 0);
        EXPECT_EQ (audio.buffer.getNumChannels(), 0);
        EXPECT_TRUE (problem.contains (c.problem)) << problem;
    }
}

TEST (UntrustedWav, TakesOnlyTheFramesThatArrived)
{
    // A data size far beyond the body, and a body cut in the middle of a frame.
    auto bytes = makeWav ({ samples }, 48000, WavEncoding::int16);
    put32 (bytes, dataSizeAt, 0xfffffff0);
    bytes.setSize (44 + 5);

    juce::String problem;
    const auto audio = decode (bytes, problem);
    ASSERT_EQ (audio.buffer.getNumSamples(), 2) << problem;
    EXPECT_FLOAT_EQ (audio.buffer.getSample (0, 1), -0.25f);
}

TEST (UntrustedWav, SeedCorpusDecodes)
{
    const auto corpus = juce::File (TAVRI_SOURCE_DIR).getChildFile ("tavri_audio/fuzz/corpus");
    const auto files = corpus.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::String problem;
        const auto audio = decodeUntrustedWav (std::make_unique<juce::FileInputStream> (file), problem);
        EXPECT_GT (audio.buffer.getNumSamples(), 0) << problem;
    }
}
} // namespace
