/*
 * Tests renderTrack, which lays one track's regions onto a two-channel timeline as long as the
 * project, and createRegionBuffer, which cuts a region out of a source buffer. It also tests
 * summing tracks into the full-project buffer and writing it as WAV. Every placement case is
 * checked sample by sample against a closed-form expectation. It is then rendered again through
 * DecodeCache and compared bit for bit with the render from plain Sources.
 */
#include "TestSources.h"
#include "tavri_audio/model/Project.h"
#include "tavri_audio/render/DecodeCache.h"
#include "tavri_audio/render/RegionBuffer.h"
#include "tavri_audio/render/TrackMix.h"
#include "tavri_audio/wav/WavWriting.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace TR::Audio;
using TR::Audio::Test::makeSource;
using TR::Audio::Test::ramp;

// Arguments in order: source id, start on the timeline, length, and offset into the source; the
// name is fixed.
Region region (const char* source, int startTime, int length, int offset)
{
    return { source, startTime, length, offset, "r" };
}

// A project with one track, whose id is "t"; sampleRate is left as Project sets it.
Project projectWith (int length, std::vector<Region> regions, float volume = 1.0f)
{
    Project p;
    p.name = "Demo";
    p.length = length;
    Track t;
    t.volume = volume;
    t.regions = std::move (regions);
    p.tracks["t"] = t;
    return p;
}

struct RenderCase
{
    const char* what;
    int projectLength;
    std::vector<Region> regions;
    float volume;
    // The value expected at a given output channel and sample index.
    std::function<float (int channel, int i)> expected;
};

TEST (Render, PlacesRegionsOnTheTimeline)
{
    Sources sources;
    const auto mono120 = ramp (120);
    const auto longMono = ramp (1000);
    const auto left = ramp (30), right = ramp (30, -1.0f);
    sources.items["mono120"] = makeSource ({ mono120 });
    sources.items["long"] = makeSource ({ longMono });
    sources.items["stereo"] = makeSource ({ left, right });
    sources.items["quad"] = makeSource ({ left, right, ramp (30, 2.0f), ramp (30, 3.0f) });
    sources.items["rate44k"] = makeSource ({ longMono }, 44100);

    auto inRange = [] (int i, int from, int to) { return i >= from && i < to; };

    // Worked first case: a region at 10 with length 50 and offset 100 into 120 frames maps
    // timeline sample i to source sample i - 10 + 100, which is valid while that is below 120, so
    // only samples 10 to 29 carry audio. A start of -5 drops the first 5 frames of the region.
    const std::vector<RenderCase> cases {
        { "offset inside a short source: the rest of the region is silent", 200, { region ("mono120", 10, 50, 100) }, 1.0f,
          [&] (int k, int i) { return k == 0 && inRange (i, 10, 30) ? mono120[(size_t) (i - 10 + 100)] : 0.0f; } },
        { "negative offset starts with silence", 100, { region ("long", 0, 50, -10) }, 1.0f,
          [&] (int k, int i) { return k == 0 && inRange (i, 10, 50) ? longMono[(size_t) (i - 10)] : 0.0f; } },
        { "negative start time is clipped", 100, { region ("long", -5, 10, 0) }, 1.0f,
          [&] (int k, int i) { return k == 0 && inRange (i, 0, 5) ? longMono[(size_t) (i + 5)] : 0.0f; } },
        { "a region past the end is clipped", 20, { region ("long", 15, 10, 0) }, 1.0f,
          [&] (int k, int i) { return k == 0 && inRange (i, 15, 20) ? longMono[(size_t) (i - 15)] : 0.0f; } },
        { "a region wholly outside adds nothing", 20, { region ("long", 25, 10, 0), region ("long", -30, 10, 0) }, 1.0f,
          [] (int, int) { return 0.0f; } },
        { "offset beyond the source is silent", 50, { region ("mono120", 0, 20, 500) }, 1.0f,
          [] (int, int) { return 0.0f; } },
        { "zero and negative lengths and missing sources add nothing", 50,
          { region ("long", 0, 0, 0), region ("long", 0, -5, 0), region ("nope", 0, 20, 0) }, 1.0f,
          [] (int, int) { return 0.0f; } },
        { "overlapping regions add, scaled by the volume", 40, { region ("long", 0, 30, 0), region ("long", 10, 30, 100) }, 0.5f,
          [&] (int k, int i) {
              // A mono source feeds only the left output channel.
              if (k != 0)
                  return 0.0f;
              float v = 0.0f;
              // The first region covers samples 0 to 29 from source 0. The second starts at 10 and
              // reads from source 100. Both are scaled by 0.5 and added together over 10 to 29.
              if (i < 30)
                  v += 0.5f * longMono[(size_t) i];
              if (i >= 10)
                  v += 0.5f * longMono[(size_t) (i - 10 + 100)];
              return v;
          } },
        { "stereo maps left to left and right to right", 40, { region ("stereo", 5, 30, 0) }, 1.0f,
          [&] (int k, int i) { return inRange (i, 5, 35) ? (k == 0 ? left : right)[(size_t) (i - 5)] : 0.0f; } },
        { "more than two channels: only the first two are mixed", 40, { region ("quad", 0, 30, 0) }, 1.0f,
          [&] (int k, int i) { return inRange (i, 0, 30) ? (k == 0 ? left : right)[(size_t) i] : 0.0f; } },
        { "another sample rate is laid sample for sample", 30, { region ("rate44k", 0, 30, 0) }, 1.0f,
          [&] (int k, int i) { return k == 0 ? longMono[(size_t) i] : 0.0f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto project = projectWith (c.projectLength, c.regions, c.volume);
        const auto plain = renderTrack (project, sources, "t");

        ASSERT_EQ (plain.buffer.getNumChannels(), 2);
        ASSERT_EQ (plain.buffer.getNumSamples(), c.projectLength);
        // 48000 comes from the project, whose rate projectWith leaves unset, not from any source;
        // the 44100 source is laid without resampling.
        EXPECT_EQ (plain.sampleRate, 48000.0);
        EXPECT_EQ (plain.bitDepth, 32);

        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < c.projectLength; ++i)
                ASSERT_FLOAT_EQ (plain.buffer.getSample (k, i), c.expected (k, i)) << "channel " << k << " sample " << i;

        // The once-per-command decode path must give the same bits.
        DecodeCache decoded (sources);
        const auto fast = renderTrack (project, decoded, "t");
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ (std::memcmp (plain.buffer.getReadPointer (k), fast.buffer.getReadPointer (k),
                                    sizeof (float) * (size_t) c.projectLength), 0);
    }
}

TEST (Render, RegionBufferCutsTheSource)
{
    const auto src = ramp (120);
    juce::AudioBuffer<float> source (1, 120);
    source.copyFrom (0, 0, src.data(), 120);

    // Offset 100 into 120 frames leaves 20 source frames; the other 30 of the 50 are zeros.
    const auto cut = createRegionBuffer (source, region ("", 0, 50, 100));
    ASSERT_EQ (cut.getNumSamples(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_FLOAT_EQ (cut.getSample (0, i), i < 20 ? src[(size_t) (100 + i)] : 0.0f);

    const auto lead = createRegionBuffer (source, region ("", 0, 50, -10));
    for (int i = 0; i < 50; ++i)
        EXPECT_FLOAT_EQ (lead.getSample (0, i), i < 10 ? 0.0f : src[(size_t) (i - 10)]);

    // A negative length gives an empty cut instead of an error, while a length of the largest int
    // throws length_error.
    EXPECT_EQ (createRegionBuffer (source, region ("", 0, -4, 0)).getNumSamples(), 0);
    EXPECT_THROW (createRegionBuffer (source, region ("", 0, std::numeric_limits<int>::max(), 0)), std::length_error);
}

// Two full-scale tracks add up to 2.0 at volume 1, which the float mix keeps; only writing the
// file clips it.
TEST (Render, MixClipsOnlyWhenWritten)
{
    TR::Testing::TempDir dir;
    Sources sources;
    const std::vector<float> full (16, 1.0f);
    sources.items["full"] = makeSource ({ full, full });

    for (const float volume : { 0.5f, 1.0f })
    {
        Project project;
        project.length = 16;
        project.sampleRate = 44100;
        for (const auto* id : { "a", "b" })
        {
            Track t;
            t.volume = volume;
            t.regions = { region ("full", 0, 16, 0) };
            project.tracks[id] = t;
        }

        // The project-sized mix buffer starts empty, and each track is added into it in turn.
        auto mix = getFullProjectAudioFile (project);
        for (const auto& [id, track] : project.tracks)
            trackToBuffer (mix.buffer, sources, track);

        // 2.0 × volume shows that the two tracks add in float without clipping: 1.0 at volume 0.5,
        // 2.0 at volume 1.
        EXPECT_FLOAT_EQ (mix.buffer.getSample (1, 3), 2.0f * volume);

        const auto file = dir / ("mix" + juce::String (volume) + ".wav");
        writeWavFile (mix, file);
        const auto wav = TR::Testing::readWav (file);
        ASSERT_TRUE (wav.ok) << wav.problem;
        EXPECT_EQ (wav.formatTag, 1);
        EXPECT_EQ (wav.bitsPerSample, 24);
        EXPECT_EQ (wav.numChannels, 2);
        EXPECT_EQ (wav.sampleRate, 44100);
        ASSERT_EQ (wav.numFrames(), 16);
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ (wav.raw[(size_t) k][5], 8388607); // full scale either way: 1.0 exactly, or 2.0 clipped
    }
}

TEST (Render, EmptyAndUnknownRenders)
{
    TR::Testing::TempDir dir;
    Project project;
    project.length = 0;
    // An unknown track id is not an error; it renders silence as long as the project.
    const auto empty = renderTrack (project, Sources {}, "none");
    EXPECT_EQ (empty.buffer.getNumChannels(), 2);
    EXPECT_EQ (empty.buffer.getNumSamples(), 0);

    writeWavFile (empty, dir / "empty.wav");
    // Writing audio of zero length produces no file.
    EXPECT_FALSE ((dir / "empty.wav").exists());

    project.length = 10;
    const auto silent = renderTrack (project, Sources {}, "none");
    EXPECT_EQ (silent.buffer.getMagnitude (0, 10), 0.0f);

    project.length = -1;
    // A negative project length throws before any buffer is allocated.
    EXPECT_THROW (getFullProjectAudioFile (project), std::length_error);
}

TEST (Render, WrittenFilesCarryTheRenderedValues)
{
    TR::Testing::TempDir dir;
    AudioFile audio;
    audio.sampleRate = 48000;
    audio.buffer.setSize (2, 5);
    const float values[] = { 0.0f, 0.5f, -0.5f, 0.25f, -1.0f };
    for (int i = 0; i < 5; ++i)
    {
        audio.buffer.setSample (0, i, values[i]);
        audio.buffer.setSample (1, i, -values[i]);
    }

    // The nested folder does not exist yet; reading back below requires writeWavFile to create it.
    const auto file = (dir / "nested").getChildFile ("out.wav");
    writeWavFile (audio, file);

    const auto wav = TR::Testing::readWav (file);
    ASSERT_TRUE (wav.ok) << wav.problem;
    ASSERT_EQ (wav.numFrames(), 5);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (wav.samples[(size_t) k][(size_t) i], (k == 0 ? 1 : -1) * values[i], 1.5 / 8388608.0);
}
} // namespace
