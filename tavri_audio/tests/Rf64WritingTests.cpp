#include "tavri_audio/wav/PackedWavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace TR::Audio;

std::uint64_t le (const juce::MemoryBlock& b, size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes; --i >= 0;)
        v = (v << 8) | static_cast<const std::uint8_t*> (b.getData())[at + (size_t) i];
    return v;
}

std::string name (const juce::MemoryBlock& b, size_t at)
{
    return std::string (static_cast<const char*> (b.getData()) + at, 4);
}

/** An output stream that keeps only the first bytes written at each
    position below `kept` (the header a writer comes back to), and counts the rest. */
class HeaderOnlyStream : public juce::OutputStream
{
public:
    explicit HeaderOnlyStream (juce::MemoryBlock& into) : header (into) { header.setSize (kept, true); }

    void flush() override {}
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override { position = p; return true; }

    bool write (const void* data, size_t size) override
    {
        if (position < kept)
            header.copyFrom (data, (int) position, (size_t) std::min<juce::int64> ((juce::int64) size, kept - position));
        position += (juce::int64) size;
        return true;
    }

    static constexpr juce::int64 kept = 256;

private:
    juce::MemoryBlock& header;
    juce::int64 position = 0;
};

/** The first bytes of a file PackedWavFile starts for that many frames (no samples written). */
juce::MemoryBlock packedHeader (const juce::File& file, int channels, std::int64_t frames, std::int64_t largestRiffSize)
{
    {
        PackedWavFile out (file, channels, 48000.0, frames, largestRiffSize);
        EXPECT_TRUE (out.openedOk());
    }
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    return bytes;
}

/** Writes `frames` frames of a ramp; returns the file's bytes. */
juce::MemoryBlock writeRamp (const juce::File& file, int channels, int frames, std::int64_t largestRiffSize)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, (float) (i - frames / 2) / (float) frames * (c == 0 ? 1.9f : -0.7f));

    PackedWavFile out (file, channels, 44100.0, frames, largestRiffSize);
    EXPECT_TRUE (out.write (buffer.getArrayOfReadPointers(), frames));
    EXPECT_TRUE (out.finish());
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    return bytes;
}

TEST (Rf64Writing, PastFourGiBTheHeaderIsTheLibraryWritersRf64HeaderByteForByte)
{
    // The library's writer switches at 4 GiB of samples and cannot be told
    // otherwise: it is given that much (zeros), its file kept only up to the
    // header it rewrites when it finishes. Stereo only: that is 1.4 billion
    // samples to convert, minutes under the sanitizers (mono's header differs
    // in the channel fields alone, checked on a small file below).
    TR::Testing::TempDir dir;
    for (const int channels : { 2 })
    {
        const std::int64_t frames = (std::int64_t { 1 } << 32) / (channels * 3) + 1;

        juce::MemoryBlock theirs;
        {
            juce::WavAudioFormat wav;
            auto* stream = new HeaderOnlyStream (theirs);
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                stream, 48000.0, juce::AudioChannelSet::canonicalChannelSet (channels), 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            std::vector<int> zeros (1 << 20, 0);
            const int* data[] = { zeros.data(), zeros.data(), nullptr };
            for (std::int64_t done = 0; done < frames;)
            {
                const auto n = (int) std::min<std::int64_t> ((std::int64_t) zeros.size(), frames - done);
                ASSERT_TRUE (writer->write (data, n));
                done += n;
            }
        }

        const auto ours = packedHeader (dir / "big.wav", channels, frames, PackedWavFile::largestRiff);
        ASSERT_EQ (ours.getSize(), 104u);
        EXPECT_EQ (name (ours, 0), "RF64");
        EXPECT_EQ (std::memcmp (ours.getData(), theirs.getData(), ours.getSize()), 0) << channels << " channels";
        EXPECT_EQ (PackedWavFile::getFileSize (channels, frames), 104 + frames * channels * 3 + ((frames * channels * 3) & 1));
    }
}

TEST (Rf64Writing, TheSwitchComesWhereTheRiffSizeStopsFittingAndSmallFilesStayPlain)
{
    TR::Testing::TempDir dir;
    // 1000 stereo frames: RIFF size 4 + 8 + 52 + 8 + 16 + 8 + 6000.
    const std::int64_t riffSize = 6096;
    for (const auto& [limit, form] : { std::pair { riffSize, "RIFF" }, std::pair { riffSize - 1, "RF64" } })
    {
        const auto bytes = packedHeader (dir / "f.wav", 2, 1000, limit);
        EXPECT_EQ (name (bytes, 0), form) << limit;
    }
    const auto plain = packedHeader (dir / "plain.wav", 2, 1000, PackedWavFile::largestRiff);
    EXPECT_EQ (name (plain, 0), "RIFF");
    EXPECT_EQ (le (plain, 4, 4), (std::uint64_t) riffSize);
}

TEST (Rf64Writing, ASmallRf64FileReadsBackThroughTheLibraryAndAnIndependentParser)
{
    TR::Testing::TempDir dir;
    // Mono with an odd frame count leaves an odd data chunk and a pad byte.
    for (const auto& [channels, frames] : { std::pair { 1, 2001 }, std::pair { 2, 3000 } })
    {
        const auto rf64 = writeRamp (dir / "rf64.wav", channels, frames, 0);
        const auto plain = writeRamp (dir / "plain.wav", channels, frames, PackedWavFile::largestRiff);
        const std::uint64_t dataSize = (std::uint64_t) frames * (std::uint64_t) channels * 3;
        ASSERT_EQ (rf64.getSize(), plain.getSize());
        ASSERT_EQ (rf64.getSize(), 104 + dataSize + (dataSize & 1));

        // Every header field, read by hand.
        EXPECT_EQ (name (rf64, 0), "RF64");
        EXPECT_EQ (le (rf64, 4, 4), 0xffffffffu);
        EXPECT_EQ (name (rf64, 8), "WAVE");
        EXPECT_EQ (name (rf64, 12), "ds64");
        EXPECT_EQ (le (rf64, 16, 4), 28u);
        EXPECT_EQ (le (rf64, 20, 8), rf64.getSize() - 8);     // RIFF size
        EXPECT_EQ (le (rf64, 28, 8), dataSize);               // data size
        EXPECT_EQ (le (rf64, 36, 8), 0u);                     // sample count: none for PCM
        EXPECT_EQ (le (rf64, 44, 4), 0u);                     // no size table
        EXPECT_EQ (name (rf64, 48), "fmt ");
        EXPECT_EQ (le (rf64, 52, 4), 40u);
        EXPECT_EQ (le (rf64, 56, 2), 0xfffeu);                // extensible
        EXPECT_EQ (le (rf64, 58, 2), (std::uint64_t) channels);
        EXPECT_EQ (le (rf64, 60, 4), 44100u);
        EXPECT_EQ (le (rf64, 64, 4), 44100u * (std::uint64_t) channels * 3);
        EXPECT_EQ (le (rf64, 68, 2), (std::uint64_t) channels * 3);
        EXPECT_EQ (le (rf64, 70, 2), 24u);
        EXPECT_EQ (le (rf64, 72, 2), 22u);                    // extension size
        EXPECT_EQ (le (rf64, 74, 2), 24u);                    // valid bits
        EXPECT_EQ (le (rf64, 76, 4), 0u);                     // channel mask
        EXPECT_EQ (le (rf64, 80, 4), 1u);                     // PCM sub-format GUID
        EXPECT_EQ (le (rf64, 84, 4), 0x00100000u);
        EXPECT_EQ (le (rf64, 88, 8), 0x719b3800aa000080u);
        EXPECT_EQ (name (rf64, 96), "data");
        EXPECT_EQ (le (rf64, 100, 4), 0xffffffffu);
        // The samples and pad byte are those of the plain form.
        EXPECT_EQ (std::memcmp (rf64.begin() + 104, plain.begin() + 104, rf64.getSize() - 104), 0);

        // The library's reader takes the ds64 sizes over the chunk's own.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (rf64, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
        EXPECT_EQ ((int) reader->numChannels, channels);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_FALSE (reader->usesFloatingPointData);

        std::unique_ptr<juce::AudioFormatReader> plainReader (
            wav.createReaderFor (new juce::MemoryInputStream (plain, false), true));
        ASSERT_NE (plainReader, nullptr);
        juce::AudioBuffer<float> a (channels, frames), b (channels, frames);
        ASSERT_TRUE (reader->read (&a, 0, frames, 0, true, true));
        ASSERT_TRUE (plainReader->read (&b, 0, frames, 0, true, true));
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) frames), 0);
        EXPECT_NE (a.getMagnitude (0, frames), 0.0f);
    }
}
} // namespace
