/*
 * Tests for the untrusted WAV decoder. Most tests start from a canonical body built by makeWav,
 * damage one header field at a known byte offset, and decode it from memory. A refused body must
 * come back as an empty buffer, with a problem text that names the cause. Other tests turn bodies
 * into 64-bit containers with toSixtyFourBit, and read 64-bit float samples. Another reads a
 * generated stream of more than 4 GiB in ranges through openUntrustedWav instead of decoding it
 * whole. The rest cover files whose sizes were never filled in, and a seed corpus of files that
 * must decode.
 */
#include "SixtyFourBitWav.h"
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

// Writes v as two little-endian bytes, low byte first, so 0x1234 becomes 0x34, 0x12. There is no
// bounds check, so `at + 1` must lie inside the block.
void put16 (juce::MemoryBlock& b, int at, int v)
{
    b[at] = (char) (v & 0xff);
    b[at + 1] = (char) ((v >> 8) & 0xff);
}

// Writes v as four little-endian bytes, least significant first, over the bytes from at through at
// + 3.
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

// These are reused by several tests, usually as both channels of a stereo body.
const std::vector<float> samples { 0.5f, -0.25f, 0.0f, 0.75f };

TEST (UntrustedWav, DecodesSaneBodies)
{
    // bitDepth follows the encoding: 16 and 24 for the integer forms, 32 for float.
    for (const auto encoding : { WavEncoding::int16, WavEncoding::int24, WavEncoding::float32 })
    {
        juce::String problem;
        const auto audio = decode (makeWav ({ samples, samples }, 22050, encoding), problem);
        ASSERT_EQ (audio.buffer.getNumChannels(), 2) << problem;
        ASSERT_EQ (audio.buffer.getNumSamples(), 4);
        EXPECT_EQ (audio.sampleRate, 22050.0);
        EXPECT_EQ (audio.bitDepth, encoding == WavEncoding::int16 ? 16 : encoding == WavEncoding::int24 ? 24 : 32);
        // Only channel 1 is compared, because both channels were written from the same samples.
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (audio.buffer.getSample (1, i), samples[(size_t) i]);
    }
}

// Each damage is applied to a fresh 48 kHz stereo 16-bit body, so the cases never add up.
TEST (UntrustedWav, RefusesHostileHeadersBeforeTheReaderSeesThem)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
        const char* problem;
    };

    // Byte 16 is the format chunk's size, so 8 makes it shorter than the 16 bytes a PCM format
    // needs. Stereo 16-bit needs an alignment of 4, so 3 does not match. Tag 3 with the body's 16
    // bits is what the decoder calls 16-bit float. The 4 GB case renames the format chunk and
    // makes its claimed size run past the body, and it must still end as "no format chunk".
    const std::vector<Case> cases {
        { "absurd channel count", [] (auto& b) { put16 (b, channelsAt, 65535); }, "channels" },
        { "no channels", [] (auto& b) { put16 (b, channelsAt, 0); }, "channels" },
        { "zero block alignment", [] (auto& b) { put16 (b, alignAt, 0); }, "block alignment" },
        { "block alignment that does not match", [] (auto& b) { put16 (b, alignAt, 3); }, "block alignment" },
        { "12-bit samples", [] (auto& b) { put16 (b, bitsAt, 12); }, "12-bit" },
        { "zero bits", [] (auto& b) { put16 (b, bitsAt, 0); }, "0-bit" },
        { "compressed format", [] (auto& b) { put16 (b, tagAt, 2); }, "sample format 2" },
        { "16-bit float", [] (auto& b) { put16 (b, tagAt, 3); }, "16-bit float" },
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
        // A refusal means zero channels as well as zero samples, not a buffer of silence.
        EXPECT_EQ (audio.buffer.getNumSamples(), 0);
        EXPECT_EQ (audio.buffer.getNumChannels(), 0);
        EXPECT_TRUE (problem.contains (c.problem)) << problem;
    }
}

// 2 ids times 3 encodings times the streamed flag makes 12 bodies. Every value is a multiple of
// 1/1024 within [-1, 1), so 16-bit holds it exactly and exact equality is expected.
TEST (UntrustedWav, SixtyFourBitContainersDecodeSampleExact)
{
    using namespace TR::Audio::Test;
    const std::vector<float> left { 0.5f, -0.25f, 0.0f, 0.75f, -1.0f }, right { -0.5f, 0.125f, 1.0f / 1024, 0.25f, 0.5f };
    for (const auto* id : { "RF64", "BW64" })
        for (const auto encoding : { WavEncoding::int16, WavEncoding::int24, WavEncoding::float32 })
            for (const bool streamed : { false, true })
            {
                SCOPED_TRACE (juce::String (id) + " " + juce::String ((int) encoding) + (streamed ? " streamed" : ""));
                juce::String problem;
                const auto audio = decode (toSixtyFourBit (makeWav ({ left, right }, 96000, encoding), { id, streamed }), problem);
                ASSERT_EQ (audio.buffer.getNumChannels(), 2) << problem;
                ASSERT_EQ (audio.buffer.getNumSamples(), 5);
                EXPECT_EQ (audio.sampleRate, 96000.0);
                for (int i = 0; i < 5; ++i)
                {
                    EXPECT_EQ (audio.buffer.getSample (0, i), left[(size_t) i]) << i;
                    EXPECT_EQ (audio.buffer.getSample (1, i), right[(size_t) i]) << i;
                }
            }
}

// The damages follow the SixtyFourBitAt offsets of the layout that toSixtyFourBit writes for a
// mono 16-bit body.
TEST (UntrustedWav, RefusesMalformedDs64)
{
    using namespace TR::Audio::Test;
    namespace at = SixtyFourBitAt;
    // Writes a 64-bit value as two put32 halves, the low half at offset and the high half at
    // offset + 4.
    const auto put64 = [] (juce::MemoryBlock& b, int offset, std::uint64_t v) {
        put32 (b, offset, (std::uint32_t) v);
        put32 (b, offset + 4, (std::uint32_t) (v >> 32));
    };
    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
        const char* problem;
    };
    // The 2^32 - 1 entry case checks that the table's length does not wrap around when it is
    // turned into bytes. The overflowing data size, 0xfffffffffffffff0, would pass 2^64 once it is
    // added to its offset. A non-text id is reported with '?' in place of its unprintable bytes.
    const std::vector<Case> cases {
        { "no ds64 chunk first", [] (auto& b) { std::memcpy ((char*) b.getData() + 12, "JUNK", 4); }, "ds64 chunk is missing" },
        { "nothing after WAVE", [] (auto& b) { b.setSize (12); }, "ds64 chunk is missing" },
        { "ds64 too short", [] (auto& b) { put32 (b, at::ds64Size, 20); }, "ds64 chunk is too short" },
        { "ds64 beyond the body", [] (auto& b) { put32 (b, at::ds64Size, 0x7ffffff0); }, "ds64 chunk runs past" },
        { "cut inside ds64", [] (auto& b) { b.setSize (at::ds64Size + 20); }, "ds64 chunk runs past" },
        { "table longer than its chunk", [] (auto& b) { put32 (b, at::tableLength, 3); }, "does not fit" },
        { "table of 2^32 - 1 entries", [] (auto& b) { put32 (b, at::tableLength, 0xffffffff); }, "does not fit" },
        { "RIFF size beyond the body", [&] (auto& b) { put64 (b, at::riffSize, b.getSize()); }, "RIFF size" },
        { "data size beyond the body", [&] (auto& b) { put64 (b, at::dataSize, 1000); }, "\"data\" chunk's size of 1000" },
        { "data size that overflows", [&] (auto& b) { put64 (b, at::dataSize, 0xfffffffffffffff0ull); }, "beyond the end" },
        { "table size beyond the body", [&] (auto& b) { put64 (b, at::firstEntry + 4, 1ull << 62); }, "\"odd \" chunk's size" },
        { "a size missing from the table", [] (auto& b) { std::memcpy ((char*) b.getData() + at::firstEntry, "xxxx", 4); }, "missing from its ds64 table" },
        { "an id that is not text", [] (auto& b) { std::memcpy ((char*) b.getData() + at::oddChunk, "\n\x01od", 4); }, "\"??od\" chunk" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bytes = toSixtyFourBit (makeWav ({ samples }, 48000, WavEncoding::int16));
        c.damage (bytes);

        juce::String problem;
        const auto audio = decode (bytes, problem);
        EXPECT_EQ (audio.buffer.getNumSamples(), 0);
        EXPECT_TRUE (problem.contains (c.problem)) << problem;
    }
}

// For k = 2 the values reach about (3 * 0.7) + 2/3, near 2.77, so none may be clipped to full
// scale. Each decoded sample must equal the float conversion of its double.
TEST (UntrustedWav, SixtyFourBitFloatIsReadAsTheNearestFloats)
{
    // Three channels over more than one of the reader's chunks, values beyond
    // full scale and values no float holds exactly.
    const int frames = 2500;
    std::vector<std::vector<double>> channels (3, std::vector<double> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
        for (int k = 0; k < 3; ++k)
            channels[(size_t) k][(size_t) i] = (i % 7 - 3) * 0.7 + k / 3.0 + i * 1e-9;

    // Four bodies: a plain or extensible format chunk, each with and without the 64-bit container.
    for (const bool extensible : { false, true })
        for (const bool sixtyFour : { false, true })
        {
            SCOPED_TRACE (juce::String (extensible ? "extensible" : "plain") + (sixtyFour ? " RF64" : ""));
            auto bytes = TR::Audio::Test::makeFloat64Wav (channels, 88200, extensible);
            if (sixtyFour)
                bytes = TR::Audio::Test::toSixtyFourBit (bytes);

            juce::String problem;
            const auto audio = decode (bytes, problem);
            ASSERT_EQ (audio.buffer.getNumSamples(), frames) << problem;
            ASSERT_EQ (audio.buffer.getNumChannels(), 3);
            EXPECT_EQ (audio.bitDepth, 64);
            EXPECT_EQ (audio.sampleRate, 88200.0);
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ (audio.buffer.getSample (k, i), (float) channels[(size_t) k][(size_t) i]) << k << " " << i;
        }

    // A range read from the middle, and past the end: silence there.
    WavLayout layout;
    juce::String problem;
    auto bytes = TR::Audio::Test::makeFloat64Wav (channels, 44100, false);
    // openUntrustedWav hands back a reader and fills layout, instead of decoding everything into a
    // buffer.
    auto reader = openUntrustedWav (std::make_unique<juce::MemoryInputStream> (bytes, false), layout, problem);
    ASSERT_NE (reader, nullptr) << problem;
    juce::AudioBuffer<float> part (2, 4);
    // Four frames from frames - 2: two real frames, then two past the end that must read as zeros.
    ASSERT_TRUE (reader->read (part.getArrayOfWritePointers(), 2, frames - 2, 4));
    EXPECT_EQ (part.getSample (1, 1), (float) channels[1][(size_t) frames - 1]);
    EXPECT_EQ (part.getSample (0, 0), (float) channels[0][(size_t) frames - 2]);
    EXPECT_EQ (part.getSample (0, 2), 0.0f);
    EXPECT_EQ (part.getSample (1, 3), 0.0f);
}

/** A 16-bit stereo RF64 body of more than 4 GiB of samples, made up as it is
    read: sample k of frame i is (i * 3 + k) mod 65536, as a signed value. */
class HugeBody : public juce::InputStream
{
public:
    // 5 GiB of samples at 4 bytes per stereo frame: 1342177280 frames.
    static constexpr std::int64_t frames = (std::int64_t { 5 } << 30) / 4;

    // The header comes from a one-frame stereo 16-bit body in a streamed RF64 container.
    HugeBody() : header (TR::Audio::Test::toSixtyFourBit (makeWav ({ { 0.0f }, { 0.0f } }, 48000, WavEncoding::int16), { "RF64", true }))
    {
        header.setSize (header.getSize() - 4); // the one frame: generated instead
    }

    // The stream is the header plus 4 bytes for each generated frame.
    juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + frames * 4; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        // Any position is clamped into [0, total length], and the call always succeeds.
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), p);
        return true;
    }

    // Produces bytes one at a time: header bytes are copied, then sample bytes are computed from
    // their offset `at` past the header. Frame is at / 4 and channel is (at % 4) / 2, with the low
    // byte at even offsets. For example, at = 6 gives frame 1, channel 1, value 4, and byte 0x04,
    // while at = 7 gives 0x00.
    int read (void* dest, int bytes) override
    {
        auto* out = static_cast<unsigned char*> (dest);
        int done = 0;
        for (; done < bytes && position < getTotalLength(); ++done, ++position)
        {
            if (position < (juce::int64) header.getSize())
            {
                out[done] = static_cast<const unsigned char*> (header.getData())[position];
                continue;
            }
            const auto at = position - (juce::int64) header.getSize();
            const auto value = (std::uint32_t) (((at / 4) * 3 + (at % 4) / 2) & 0xffff);
            out[done] = (unsigned char) (at % 2 == 0 ? value & 0xff : value >> 8);
        }
        return done;
    }

    // The same value read as signed 16-bit and scaled by 1/32768. For example, frame 10923 on
    // channel 0 gives 32769, which reads as -32767, about -0.99997.
    static float expected (std::int64_t frame, int channel)
    {
        return (float) (std::int16_t) (std::uint16_t) ((frame * 3 + channel) & 0xffff) / 32768.0f;
    }

private:
    juce::MemoryBlock header;
    juce::int64 position = 0;
};

// Three ranges are read: the start, a point beyond 1 GiB of frames, and the last 3 frames.
TEST (UntrustedWav, BodiesBeyondFourGigabytesAreReadInRanges)
{
    // Too long to decode whole; read where it is needed, through the
    // library's reader on a 64-bit header of our own.
    WavLayout layout;
    juce::String problem;
    const auto reader = openUntrustedWav (std::make_unique<HugeBody>(), layout, problem);
    ASSERT_NE (reader, nullptr) << problem;
    EXPECT_EQ (layout.numFrames, HugeBody::frames);
    EXPECT_EQ (reader->lengthInSamples, HugeBody::frames);

    juce::AudioBuffer<float> part (2, 3);
    // Frame (1 << 30) + 5 starts 4 GiB + 20 bytes into the samples, an offset past what 32 bits
    // can hold.
    for (const auto first : { std::int64_t { 0 }, (std::int64_t { 1 } << 30) + 5, HugeBody::frames - 3 })
    {
        ASSERT_TRUE (reader->read (part.getArrayOfWritePointers(), 2, first, 3));
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ (part.getSample (k, i), HugeBody::expected (first + i, k)) << first + i << " " << k;
    }

    problem = {};
    // A fresh HugeBody is needed, because the reader above owns the first one.
    EXPECT_EQ (decodeUntrustedWav (std::make_unique<HugeBody>(), problem).buffer.getNumSamples(), 0);
    EXPECT_TRUE (problem.contains ("more than can be decoded in memory")) << problem;
}

// A RIFF size of 0 or 0xffffffff marks an unfinished file, so all 4 frames that arrived are taken.
// A size of 36, which is 44 - 8 and covers the header alone, is a finished file whose data chunk
// is empty.
TEST (UntrustedWav, TakesOnlyTheFramesThatArrived)
{
    // Sizes a writer never came back to fill in: the samples run to the end,
    // while a finished file's empty data chunk stays empty.
    for (const std::uint32_t riffSize : { 0u, 0xffffffffu, 36u })
    {
        auto unfinished = makeWav ({ samples, samples }, 48000, WavEncoding::int24);
        put32 (unfinished, 4, riffSize);
        put32 (unfinished, dataSizeAt, 0);
        juce::String problem;
        const auto audio = decode (unfinished, problem);
        EXPECT_EQ (audio.buffer.getNumSamples(), riffSize == 36u ? 0 : 4) << riffSize << ": " << problem;
        if (riffSize != 36u)
        {
            EXPECT_FLOAT_EQ (audio.buffer.getSample (1, 3), samples[3]);
        }
    }

    // A data size far beyond the body, and a body cut in the middle of a frame.
    auto bytes = makeWav ({ samples }, 48000, WavEncoding::int16);
    // The mono 16-bit samples are cut to 5 bytes: two whole frames and one stray byte. Only 2
    // samples are taken, and sample 1 is -0.25.
    put32 (bytes, dataSizeAt, 0xfffffff0);
    bytes.setSize (44 + 5);

    juce::String problem;
    const auto audio = decode (bytes, problem);
    ASSERT_EQ (audio.buffer.getNumSamples(), 2) << problem;
    EXPECT_FLOAT_EQ (audio.buffer.getSample (0, 1), -0.25f);
}

// Every .wav file in the fuzz corpus under the source tree must decode to at least one sample. An
// empty corpus fails the test.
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
