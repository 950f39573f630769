#include "ChildProcess.h"
#include "tavri_audio/wav/PackedWavFile.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/wait.h>

namespace
{
using namespace TR::Audio;

/** The helper's ramp (tests/helpers/LongExport.cpp). */
float sampleAt (int c, std::int64_t i)
{
    return (float) ((i & 0xfffff) - 0x80000) / (float) 0x80000 * (c == 0 ? 0.9f : -0.6f);
}

/** Frames [first, first + 64) of the file against the ramp at `rampStart`
    (silence when negative), to within the writer's rounding: a few 24-bit steps,
    where one frame of the ramp is about ten. */
void expectFrames (juce::AudioFormatReader& reader, std::int64_t first, std::int64_t rampStart)
{
    juce::AudioBuffer<float> got (2, 64);
    ASSERT_TRUE (reader.read (&got, 0, 64, first, true, true));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR (got.getSample (c, i), rampStart < 0 ? 0.0f : sampleAt (c, rampStart + i), 3.0 / 8388608.0)
                << "frame " << first + i;
}

TEST (LongExport, ALongTrackOrRegionExportKeepsItsMemoryToABlockWhateverItsLength)
{
    // 20 minutes at 48 kHz: 330 MB of 24-bit stereo, in a process of its own.
    constexpr int minutes = 20;
    constexpr std::int64_t frames = (std::int64_t) minutes * 60 * 48000;
    const auto bytes = PackedWavFile::getFileSize (2, frames);

    for (const std::string mode : { "track", "region" })
    {
        SCOPED_TRACE (mode);
        TR::Testing::TempDir dir;
        TR::Audio::Test::ChildProcess child ({ TAVRI_LONG_EXPORT, mode, dir.get().getFullPathName().toStdString(),
                                               std::to_string (minutes) });
        ASSERT_EQ (child.next ("status"), "ready") << child.seen;
        const auto file = juce::File (child.next ("file"));
        const auto peak = child.next ("peak").getLargeIntValue() * 1024;
        EXPECT_EQ (WEXITSTATUS (child.end()), 0);

        EXPECT_EQ (file.getSize(), bytes);
        EXPECT_GT (peak, 0);
        EXPECT_LT (peak, 64 << 20) << "peak RSS " << peak << " bytes for a file of " << bytes;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, frames);
        if (mode == "track")
        {
            // The 10 s loop laid end to end.
            constexpr std::int64_t loop = 480000;
            expectFrames (*reader, 0, 0);
            expectFrames (*reader, 77 * loop + 1000, 1000);
            expectFrames (*reader, frames - 64, loop - 64);
        }
        else
        {
            // From source frame 1000 on, then the source's silent middle.
            expectFrames (*reader, 0, 1000);
            expectFrames (*reader, (1 << 20) - 1000 - 64, (1 << 20) - 64);
            expectFrames (*reader, frames - 64, -1);
        }
    }
}
} // namespace
