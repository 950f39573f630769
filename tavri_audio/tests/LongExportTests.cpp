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

/** What the helper process made, and its peak resident memory in bytes. */
struct Run
{
    juce::File file;
    std::int64_t peak = 0;
};

Run runHelper (const std::string& mode, const juce::File& folder, int minutes)
{
    TR::Audio::Test::ChildProcess child ({ TAVRI_LONG_EXPORT, mode, folder.getFullPathName().toStdString(),
                                           std::to_string (minutes) });
    Run run;
    EXPECT_EQ (child.next ("status"), "ready") << child.seen;
    run.file = juce::File (child.next ("file"));
    run.peak = child.next ("peak").getLargeIntValue() * 1024;
    EXPECT_EQ (WEXITSTATUS (child.end()), 0);
    EXPECT_GT (run.peak, 0);
    return run;
}

TEST (LongExport, ALongTrackOrRegionExportKeepsItsMemoryToABlockWhateverItsLength)
{
    // 40 minutes at 48 kHz, 690 MB of 24-bit stereo, against 1 minute, each
    // in a process of its own: the memory must not grow with the length.
    // (Without sanitizers the peak is below 20 MB; with them, a fixed 190.)
    constexpr int minutes = 40;
    constexpr std::int64_t frames = (std::int64_t) minutes * 60 * 48000;
    const auto bytes = PackedWavFile::getFileSize (2, frames);

    for (const std::string mode : { "track", "region" })
    {
        SCOPED_TRACE (mode);
        TR::Testing::TempDir dir;
        const auto shortRun = runHelper (mode, dir / "short", 1);
        const auto run = runHelper (mode, dir / "long", minutes);

        EXPECT_LT (run.peak - shortRun.peak, 8 << 20) << "peak RSS " << run.peak << " bytes against " << shortRun.peak;
        EXPECT_LT (run.peak, bytes / 2) << "peak RSS " << run.peak << " bytes for a file of " << bytes;
        EXPECT_EQ (run.file.getSize(), bytes);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (run.file), true));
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
