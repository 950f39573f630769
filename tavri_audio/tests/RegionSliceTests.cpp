/*
 * Checks that reading a region's slice block by block with readSliceBlock gives bit-identical
 * audio to createRegionBuffer applied to the whole decoded source. It also checks that a region
 * export written through the renderer is byte-identical to writing that whole cut at once. Sources
 * are ramps per channel, stored by the test helpers as 24-bit or 32-bit float WAV. Slices cover
 * leading silence, running past the end of the source, lying wholly outside it, and single frames.
 */
#include "TestSources.h"
#include "tavri_audio/render/RegionBuffer.h"
#include "tavri_audio/wav/DefaultFormatManager.h"
#include "tavri_audio/wav/WavWriting.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace TR::Audio;

/** Three channels of distinct ramps, `frames` long. */
std::vector<std::vector<float>> threeChannels (int frames)
{
    // Each channel gets a different ramp parameter, so swapping or duplicating a channel would
    // change the bits.
    return { TR::Audio::Test::ramp (frames, 0.5f), TR::Audio::Test::ramp (frames, -0.25f), TR::Audio::Test::ramp (frames, 0.125f) };
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

TEST (RegionSlice, BlocksReadFromTheFileAreTheCutOfTheWholeDecode)
{
    const auto source = TR::Audio::Test::makeSource (threeChannels (1000), 48000, "http://127.0.0.1/s",
                                          TR::Testing::WavEncoding::int24);
    std::unique_ptr<juce::AudioFormatReader> reader (
        DefaultFormatManager::getInstance()->createReaderFor (source->file.getFile()));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> whole ((int) reader->numChannels, (int) reader->lengthInSamples);
    // The whole 1000-frame decode in three channels is the reference that every slice is cut from.
    ASSERT_TRUE (reader->read (whole.getArrayOfWritePointers(), 3, 0, 1000));

    // Inside, leading silence, running past the source's end, beyond it, all of it.
    const std::vector<std::pair<int, int>> slices { { 0, 1000 }, { 100, 50 }, { -10, 50 }, { 990, 100 },
                                                    { 2000, 20 }, { -2000, 20 }, { -5, 2000 }, { 0, 1 } };
    for (const auto& [offset, length] : slices)
    {
        const auto expected = createRegionBuffer (whole, { "", 0, length, offset, "r" });
        // From single frames up to 4096, which is larger than every slice, so the largest size
        // reads each slice in one call.
        for (const int blockSize : { 1, 7, 64, 4096 })
        {
            juce::AudioBuffer<float> got (3, length), block (3, blockSize);
            got.clear();
            for (int start = 0; start < length; start += blockSize)
            {
                // Garbage in the block first: every frame must be written.
                for (int c = 0; c < 3; ++c)
                    juce::FloatVectorOperations::fill (block.getWritePointer (c), 9.0f, blockSize);
                // A non-owning view over block's channels, sized to what is left of the slice. For
                // example, a length of 50 in blocks of 7 ends with a block of 1 (50 = 7 × 7 + 1).
                juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 3, std::min (blockSize, length - start));
                // Must write every frame of part, putting silence where the slice lies outside the
                // source; otherwise the 9.0 fill would survive into got.
                ASSERT_TRUE (readSliceBlock (*reader, { offset, length }, part, start));
                for (int c = 0; c < 3; ++c)
                    got.copyFrom (c, start, part, c, 0, part.getNumSamples());
            }
            EXPECT_TRUE (sameBits (got, expected)) << "offset " << offset << ", length " << length << ", blocks of " << blockSize;
        }
    }
}

TEST (RegionSlice, ARegionExportWritesTheBytesOfItsWholeCutInStereoAndBeyond)
{
    // Longer than a block of either writer, so the file is written in several.
    // Stored 24-bit mono and stereo sources are read straight from their
    // bytes, others through the library's reader.
    constexpr int frames = 300000;
    using TR::Testing::WavEncoding;
    for (const auto& [channels, encoding] : { std::pair { 1, WavEncoding::int24 }, std::pair { 2, WavEncoding::int24 },
                                              std::pair { 2, WavEncoding::float32 }, std::pair { 3, WavEncoding::int24 } })
    {
        SCOPED_TRACE (channels);
        SCOPED_TRACE ((int) encoding);
        auto audio = threeChannels (frames);
        audio.resize ((size_t) channels);
        TR::Testing::TempDir download;
        Renderer renderer;
        renderer.sources.items["reg"] = TR::Audio::Test::makeSource (audio, 22050, "http://127.0.0.1/s", encoding);
        // Only mono or stereo 24-bit sources are expected to open directly; the other layouts go
        // through a decode.
        EXPECT_EQ (renderer.sources.openDirect ("reg") != nullptr, channels <= 2 && encoding == WavEncoding::int24);

        Project project;
        project.name = "Demo";
        project.sampleRate = 44100;
        // The project length is only 10, yet the export holds the whole region, so region exports
        // are not cut to the project length.
        project.length = 10;
        Track track;
        track.name = "Bass";
        // Offset -1000 and length frames - 1234 give 1000 frames of silence followed by source
        // frames 0 to frames - 2235, ending 2234 frames before the end of the source.
        const Region region { "ignored", 0, frames - 1234, -1000, "r" };
        track.regions = { region };
        project.tracks["t"] = track;

        const auto outcome = TR::Audio::Test::regionExportOf (renderer, project, "reg", "t", download.get());
        ASSERT_EQ (outcome.files.size(), 1u) << outcome.error;

        // What cutting the whole decoded source and writing it at once makes.
        const auto decoded = renderer.sources.getSource ("reg");
        AudioFile whole;
        // The reference uses the project's 44100 rate, not the source's 22050, to match what the
        // export writes.
        whole.sampleRate = project.sampleRate;
        whole.buffer = createRegionBuffer (decoded->buffer, region);
        const auto reference = download / "reference.wav";
        ASSERT_TRUE (writeWavFile (whole, reference).ok);

        juce::MemoryBlock ours, theirs;
        ASSERT_TRUE (outcome.files[0].loadFileAsData (ours));
        ASSERT_TRUE (reference.loadFileAsData (theirs));
        EXPECT_EQ (ours.getSize(), theirs.getSize());
        // Whole-file byte equality covers the header as well as the samples.
        EXPECT_TRUE (ours == theirs);
    }
}
} // namespace
