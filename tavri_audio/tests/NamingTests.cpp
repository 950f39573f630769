#include "tavri_audio/naming/ExportResults.h"
#include "tavri_audio/naming/FileNames.h"
#include "tavri_audio/naming/SafeName.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace TR::Audio;

Track track (int order, const char* musician, const char* instrument, const char* name)
{
    Track t;
    t.trackOrder = order;
    t.musicianName = juce::String::fromUTF8 (musician);
    t.instrument = juce::String::fromUTF8 (instrument);
    t.name = juce::String::fromUTF8 (name);
    return t;
}

TEST (Naming, TrackAndTakeNames)
{
    Project demo;
    demo.name = "Demo";

    struct Case
    {
        Track t;
        const char* trackName;
        const char* takeName;
    };

    const std::vector<Case> cases {
        { track (0, "Ann", "Bass", "Solo"), "Demo_Track_1_Ann_Bass", "Demo_Track_1_Ann_Bass_Solo" },
        { track (0, "", "", "Solo"), "Demo_Track_1", "Demo_Track_1_Solo" },
        { track (4, "", "Keys", ""), "Demo_Track_5_Keys", "Demo_Track_5_Keys_" },
        { track (-3, "Bö", "", "x"), "Demo_Track_-2_Bö", "Demo_Track_-2_Bö_x" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (getTrackFileName (c.t, demo), juce::String::fromUTF8 (c.trackName));
        EXPECT_EQ (getTakeTrackName (c.t, demo), juce::String::fromUTF8 (c.takeName));
    }

    EXPECT_EQ (getExtension (Format::wav), ".wav");
    EXPECT_EQ (getExtension (Format::mp3), ".mp3");
    EXPECT_EQ (getExtension ((Format) 7), ".wav");
}

TEST (Naming, NextFileCountsPastWhatExists)
{
    struct Case
    {
        const char* base;
        std::vector<const char*> present;
        const char* expected;
    };

    const std::vector<Case> cases {
        { "Demo_Mix", {}, "Demo_Mix.wav" },
        { "Demo_Mix", { "Demo_Mix.wav" }, "Demo_Mix (1).wav" },
        { "Demo_Mix", { "Demo_Mix.wav", "Demo_Mix (1).wav" }, "Demo_Mix (2).wav" },
        { "Take (3)", { "Take (3).wav" }, "Take (4).wav" },
        { "Mix (final)", { "Mix (final).wav" }, "Mix (final) (1).wav" },
        { "Take(3)", { "Take(3).wav" }, "Take(3) (4).wav" },
        { "Demo_Mix", { "Demo_Mix.wav", "Demo_Mix (1).wav", "Demo_Mix (2).wav", "Demo_Mix (3).wav", "Demo_Mix (4).wav",
                        "Demo_Mix (5).wav", "Demo_Mix (6).wav", "Demo_Mix (7).wav", "Demo_Mix (8).wav", "Demo_Mix (9).wav" },
          "Demo_Mix (10).wav" },
        { "Huge (99999999999999999999)", { "Huge (99999999999999999999).wav" }, "Huge (1000000000001).wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.base);
        TR::Testing::TempDir dir;
        for (const auto* name : c.present)
            ASSERT_TRUE ((dir / name).create());

        ExportResults results;
        const auto& file = results.getNextFile (c.base, dir.get(), Format::wav);
        EXPECT_EQ (file, dir / c.expected);
        ASSERT_EQ (results.files.size(), 1u);
        EXPECT_EQ (results.files[0], file);
    }
}

TEST (Naming, AFolderCountsAsTakenAndNamesAreNotRemembered)
{
    TR::Testing::TempDir dir;
    ASSERT_TRUE ((dir / "Demo_Mix.wav").createDirectory());

    ExportResults results;
    EXPECT_EQ (results.getNextFile ("Demo_Mix", dir.get(), Format::wav), dir / "Demo_Mix (1).wav");
    // Only the disk decides: nothing was written, so the same name comes again.
    EXPECT_EQ (results.getNextFile ("Demo_Mix", dir.get(), Format::wav), dir / "Demo_Mix (1).wav");
    EXPECT_EQ (results.files.size(), 2u);
    EXPECT_EQ (results.getNextFile ("Demo", dir.get(), Format::mp3), dir / "Demo.mp3");
}

TEST (Naming, HostileNamesBecomeOneSafeComponent)
{
    struct Case
    {
        const char* name;
        const char* safe;
    };

    const std::vector<Case> cases {
        { "../../etc/passwd", ".._.._etc_passwd" },
        { "/etc/cron.d/x", "_etc_cron.d_x" },
        { "..", "__" },
        { ".", "_" },
        { "", "_" },
        { "~root", "_root" },
        { "a\\b", "a_b" },
        { "tab\there\nnew\x7f", "tab_here_new_" },
        { "Dëmo 🎵 (live) ...", "Dëmo 🎵 (live) ..." },
        { "...", "..." },
    };

    TR::Testing::TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto name = juce::String::fromUTF8 (c.name);
        EXPECT_EQ (makeSafeName (name), juce::String::fromUTF8 (c.safe));

        ExportResults results;
        const auto& file = results.getNextFile (name, dir.get(), Format::wav);
        EXPECT_EQ (file.getParentDirectory(), dir.get());
    }

    juce::String longName;
    for (int i = 0; i < 150; ++i)
        longName << juce::String::fromUTF8 ("é");
    const auto shortened = makeSafeName (longName);
    EXPECT_LE (shortened.getNumBytesAsUTF8(), 200u);
    EXPECT_TRUE (longName.startsWith (shortened));
}
} // namespace
