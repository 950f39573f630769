/*
 * Tests naming for exports. The track and take name builders and the extension per format are
 * checked first. ExportFolder creates numbered, exclusively opened files inside a project
 * subfolder of a download folder, and getNextStem supplies the counter step. makeSafeName turns
 * any name into a single path component of at most 200 UTF-8 bytes. Each folder test uses fresh
 * temporary directories and closes the descriptors that create() returns.
 */
#include "tavri_audio/export/ExportFailure.h"
#include "tavri_audio/export/ExportFolder.h"
#include "tavri_audio/naming/FileNames.h"
#include "tavri_audio/naming/NextName.h"
#include "tavri_audio/naming/SafeName.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace
{
using namespace TR::Audio;

// Builds from UTF-8 literals so that names like "Bö" keep their non-ASCII characters.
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

    // The track number is trackOrder + 1 (0 → 1, -3 → -2). An empty musician or instrument is left
    // out of the track name, but the take name always appends "_" and the take name, even when
    // that is empty ("…_Keys_").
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
    // A format value outside the enum falls back to ".wav".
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

    // A trailing " (n)" is counted on from: "Take (3)" becomes "Take (4)". A non-numeric "(final)"
    // gets " (1)" appended, and "Take(3)" keeps its stem and gains " (4)". An oversized counter
    // becomes 1000000000001, and a stem already at that value gets " (1)" instead of repeating
    // itself.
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
        // The counter at its top never names the same file again.
        { "a (1000000000001)", { "a (1000000000001).wav" }, "a (1000000000001) (1).wav" },
        { "a (1000000000001)", { "a (1000000000001).wav", "a (1000000000001) (1).wav" }, "a (1000000000001) (2).wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.base);
        // A fresh download folder per case; ExportFolder works in its "P" subfolder, where the
        // present names are made.
        TR::Testing::TempDir download;
        ExportFolder folder (download.get(), "P");
        for (const auto* name : c.present)
            ASSERT_TRUE ((download / "P").getChildFile (name).create());

        // Returns the file it created and an open descriptor, which the test must close.
        const auto created = folder.create (c.base, ".wav");
        EXPECT_EQ (created.file, (download / "P").getChildFile (c.expected));
        EXPECT_TRUE (created.file.existsAsFile());
        ::close (created.descriptor);
    }

    // Whether the counter is at its top, too large, negative or malformed, the next stem always
    // differs from the input.
    for (const auto* stem : { "a (1000000000001)", "b (1000000000000)", "c (99999999999999999999)", "d (-3)", "e ( 7" })
        EXPECT_NE (getNextStem (stem), stem) << stem;
}

TEST (Naming, FoldersAndLinksCountAsTakenAndNothingIsCreatedThroughALink)
{
    TR::Testing::TempDir download, elsewhere;
    ExportFolder folder (download.get(), "Demo");
    const auto dir = download / "Demo";
    const auto at = [&dir] (const char* name) { return dir.getChildFile (name); };
    // A directory and a dangling symlink hold the first two names, so create must skip past both.
    ASSERT_TRUE (at ("Demo_Mix.wav").createDirectory());
    // A dangling link whose target lies outside the download folder.
    ASSERT_EQ (::symlink ((elsewhere / "target.wav").getFullPathName().toRawUTF8(),
                          at ("Demo_Mix (1).wav").getFullPathName().toRawUTF8()), 0);

    const auto first = folder.create ("Demo_Mix", ".wav");
    // The link's name counts as taken, and its target outside the download folder is never
    // created.
    EXPECT_EQ (first.file, at ("Demo_Mix (2).wav"));
    // Created exclusively: the next writer gets the next name at once.
    const auto second = folder.create ("Demo_Mix", ".wav");
    // The file from the first call already exists, so the second call moves on to (3).
    EXPECT_EQ (second.file, at ("Demo_Mix (3).wav"));
    EXPECT_FALSE ((elsewhere / "target.wav").exists());

    folder.remove (first.file);
    EXPECT_FALSE (first.file.exists());
    // Removing a symlink removes the link itself and leaves its target alone.
    folder.remove (at ("Demo_Mix (1).wav"));
    EXPECT_FALSE (at ("Demo_Mix (1).wav").isSymbolicLink());
    ::close (first.descriptor);
    ::close (second.descriptor);
}

TEST (Naming, AProjectFolderThatIsALinkIsRefusedAndADownloadFolderThatIsALinkIsFollowed)
{
    TR::Testing::TempDir download, elsewhere;
    // The project name "Demo" is a link to another directory, and "File" is a regular file.
    ASSERT_EQ (::symlink (elsewhere.get().getFullPathName().toRawUTF8(), (download / "Demo").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE ((download / "File").create());

    for (const auto* name : { "Demo", "File" })
    {
        try
        {
            ExportFolder folder (download.get(), name);
            ADD_FAILURE() << name << " was opened";
        }
        catch (const ExportFailure& e)
        {
            // The failure names the full path and says why: "symbolic link" for Demo, "is a file"
            // for File.
            EXPECT_TRUE (juce::String (e.what()).contains ((download / name).getFullPathName())) << e.what();
            EXPECT_TRUE (juce::String (e.what()).contains (name == juce::String ("Demo") ? "symbolic link" : "is a file"))
                << e.what();
        }
    }
    // Refusing the linked project folder wrote nothing through the link.
    EXPECT_EQ (elsewhere.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // The download folder itself is the user's choice, link or not; missing, it is made.
    const auto linked = download / "linked";
    ASSERT_EQ (::symlink (elsewhere.get().getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);
    // A download folder reached through a link is used as given; its missing "new" child and the
    // project folder are created inside it.
    ExportFolder viaLink (linked.getChildFile ("new"), "Demo");
    ::close (viaLink.create ("Demo_Mix", ".wav").descriptor);
    EXPECT_TRUE ((elsewhere / "new/Demo/Demo_Mix.wav").existsAsFile());
}

TEST (Naming, HostileNamesBecomeOneSafeComponent)
{
    struct Case
    {
        const char* name;
        const char* safe;
    };

    // Separators, backslashes and control characters become "_", each dot of "." and ".." is
    // replaced, an empty name becomes "_", and a leading "~" is replaced. "..." and non-ASCII text
    // are kept.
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

    TR::Testing::TempDir download;
    ExportFolder folder (download.get(), "P");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto name = juce::String::fromUTF8 (c.name);
        EXPECT_EQ (makeSafeName (name), juce::String::fromUTF8 (c.safe));

        // Every safe name, even one built from traversal input, is created directly inside P.
        const auto created = folder.create (makeSafeName (name), ".wav");
        EXPECT_EQ (created.file.getParentDirectory(), download / "P");
        ::close (created.descriptor);
    }

    // Shortened on a character boundary; a megabyte of name is one pass, not one per character.
    for (const int repeats : { 150, 1 << 19 })
    {
        // Made in one piece: appending to a juce::String measures it each time.
        std::string bytes;
        // "é" is 2 UTF-8 bytes, so 150 repeats give 300 bytes and 1<<19 repeats give 1 MiB.
        for (int i = 0; i < repeats; ++i)
            bytes += "é";
        const auto longName = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        const auto shortened = makeSafeName (longName);
        // Cut at 200 bytes, which for "é" is exactly 100 whole characters.
        EXPECT_EQ (shortened.getNumBytesAsUTF8(), 200u);
        // The shortened name is a prefix of the input, so nothing within the kept part was
        // rewritten.
        EXPECT_TRUE (longName.startsWith (shortened));
    }
}
} // namespace
