/*
 * Tests every kind of export: mix, musicians stems, takes, a single track and a region. They check
 * file names, numbering of repeated names, progress reports, and the renderer's record of each
 * export. Further tests cover refusals, hostile or huge names, symbolic links, and disks too small
 * from the start or filling up part-way. Most tests build a `Fixture` whose sources sit in the
 * renderer's cache and call `exportOf` or `regionExportOf`, then read the WAV files back or
 * compare their bytes against reference renders.
 */
#include "TestSources.h"
#include "tavri_audio/render/TrackMix.h"
#include "tavri_audio/wav/WavWriting.h"
#include "testing/Fixtures.h"
#include "testing/HttpServer.h"
#include "testing/SmallDisk.h"
#include "tavri_audio/render/OrderedPipeline.h"

#include <gtest/gtest.h>

#include <limits>

#include <unistd.h>

namespace
{
using namespace TR::Audio;
using TR::Audio::Test::makeSource;
using TR::Audio::Test::exportOf;
using TR::Audio::Test::regionExportOf;

// Builds a track from its order, musician, name, regions and volume, since export file names are
// made from these.
Track track (int order, const char* musician, const char* name, std::vector<Region> regions, float volume = 1.0f)
{
    Track t;
    t.trackOrder = order;
    t.musicianName = musician;
    t.name = name;
    t.volume = volume;
    t.regions = std::move (regions);
    return t;
}

/** A two-track project over sources held in the renderer's cache. */
struct Fixture
{
    // Track "b" is inserted first but has trackOrder 1, so "a" (Ann, order 0) is numbered Track_1
    // in file names.
    Fixture()
    {
        // "up" is mono with 4 frames of 0.25, and "down" is stereo with 2 frames: left -0.5, right
        // 0.5.
        renderer.sources.items["up"] = makeSource ({ { 0.25f, 0.25f, 0.25f, 0.25f } });
        renderer.sources.items["down"] = makeSource ({ { -0.5f, -0.5f }, { 0.5f, 0.5f } });

        project.name = "Demo";
        project.length = 6;
        project.sampleRate = 44100;
        // Places "down" at timeline frame 2 for 2 frames, so it overlaps the end of "up".
        project.tracks["b"] = track (1, "Bo", "Keys", { { "down", 2, 2, 0, "r" } });
        project.tracks["a"] = track (0, "Ann", "Bass", { { "up", 0, 4, 0, "r" } }, 0.5f);
    }

    // Exports write into a folder named after the project inside the download folder.
    juce::File folder() const { return download.get().getChildFile ("Demo"); }

    TR::Testing::TempDir download;
    Renderer renderer;
    Project project;
};

std::vector<juce::String> namesOf (const std::vector<juce::File>& files)
{
    std::vector<juce::String> names;
    for (const auto& f : files)
        names.push_back (f.getFileName());
    return names;
}

TEST (Export, MixWritesOneFileOfAllTracks)
{
    Fixture f;
    std::vector<std::pair<int, int>> calls;
    const auto outcome = exportOf (f.renderer, f.project, "mix", "", f.download.get(),
                                        [&] (int done, int total, const juce::File&) { calls.emplace_back (done, total); });

    ASSERT_EQ (namesOf (outcome.files), std::vector<juce::String> { "Demo_Mix.wav" });
    EXPECT_EQ (outcome.files[0].getParentDirectory(), f.folder());
    EXPECT_TRUE (outcome.error.isEmpty());
    EXPECT_EQ (f.renderer.exports["mix"].files, outcome.files);
    EXPECT_EQ (calls, (std::vector<std::pair<int, int>> { { 1, 1 } }));

    const auto wav = TR::Testing::readWav (outcome.files[0]);
    ASSERT_TRUE (wav.ok) << wav.problem;
    EXPECT_EQ (wav.bitsPerSample, 24);
    EXPECT_EQ (wav.sampleRate, 44100);
    ASSERT_EQ (wav.numChannels, 2);
    ASSERT_EQ (wav.numFrames(), 6);
    // Left channel: "up" at volume 0.5 gives 0.125 on frames 0–3, and frames 2–3 add -0.5 from
    // "down". The mono source adds nothing to the right. Frames 4–5 are past every region, so they
    // are silent.
    const double left[] = { 0.125, 0.125, 0.125 - 0.5, 0.125 - 0.5, 0, 0 };
    const double right[] = { 0, 0, 0.5, 0.5, 0, 0 };
    for (int i = 0; i < 6; ++i)
    {
        // The tolerance is 1.5 steps of a 24-bit sample.
        EXPECT_NEAR (wav.samples[0][(size_t) i], left[i], 1.5 / 8388608.0) << i;
        EXPECT_NEAR (wav.samples[1][(size_t) i], right[i], 1.5 / 8388608.0) << i;
    }

    // Any other type is a mix too, recorded under its own text.
    const auto other = exportOf (f.renderer, f.project, "Mix", "", f.download.get());
    EXPECT_EQ (namesOf (other.files), std::vector<juce::String> { "Demo_Mix (1).wav" });
    EXPECT_EQ (f.renderer.exports["Mix"].files, other.files);
    // The earlier "mix" entry is left as it was.
    EXPECT_EQ (f.renderer.exports["mix"].files.size(), 1u);
}

TEST (Export, MusiciansAndTakesWriteOneFilePerTrackInIdOrder)
{
    Fixture f;
    std::vector<std::pair<int, int>> calls;
    // The id argument is ignored for musicians exports.
    const auto musicians = exportOf (f.renderer, f.project, "musicians", "ignored", f.download.get(),
                                          [&] (int done, int total, const juce::File&) { calls.emplace_back (done, total); });
    EXPECT_EQ (namesOf (musicians.files),
               (std::vector<juce::String> { "Demo_Track_1_Ann_Full.wav", "Demo_Track_2_Bo_Full.wav" }));
    EXPECT_EQ (calls, (std::vector<std::pair<int, int>> { { 1, 2 }, { 2, 2 } }));
    EXPECT_EQ (f.renderer.exports["musicians"].files, musicians.files);

    const auto annOnly = TR::Testing::readWav (musicians.files[0]);
    ASSERT_EQ (annOnly.numFrames(), 6);
    // The stem holds Ann's track alone: 0.25 × 0.5 on the left at frame 2, and an exact zero on
    // the right where "down" would have been in the mix.
    EXPECT_NEAR (annOnly.samples[0][2], 0.125, 1.5 / 8388608.0);
    EXPECT_EQ (annOnly.raw[1][2], 0);

    // Takes render from the project's own sources with the cache laid over
    // them; only what the cache lacks is fetched, and only for takes.
    TR::Testing::HttpServer server;
    using TR::Testing::makeWav;
    server.serve ("/up.wav", makeWav ({ { 1.0f, 1.0f, 1.0f, 1.0f } }, 44100, TR::Testing::WavEncoding::int24));
    server.serve ("/own.wav", makeWav ({ { 0.25f } }, 44100, TR::Testing::WavEncoding::int24));
    const json listed { { "up", { { "url", server.url ("/up.wav").toStdString() } } },
                        { "own", { { "url", server.url ("/own.wav").toStdString() } } } };
    // Adds a third track whose source "own" is listed but not in the cache.
    f.project.tracks["c"] = track (2, "", "Own", { { "own", 0, 1, 0, "r" } });

    // With the listing passed, mix, musicians and track "c" still complete without a single
    // request to the server.
    for (const auto* type : { "mix", "musicians", "track" })
        ASSERT_TRUE (exportOf (f.renderer, f.project, type, "c", f.download.get(), {}, TR::Threads::neverCancelled(), listed)
                         .isReady()) << type;
    EXPECT_EQ (server.requestsFor ("/own.wav") + server.requestsFor ("/up.wav"), 0);

    // Takes files carry the track name ("Bass", "Keys", "Own") where stems carry "Full".
    const auto takes = exportOf (f.renderer, f.project, "takes", "", f.download.get(), {}, TR::Threads::neverCancelled(), listed);
    EXPECT_EQ (namesOf (takes.files), (std::vector<juce::String> { "Demo_Track_1_Ann_Bass.wav", "Demo_Track_2_Bo_Keys.wav",
                                                                    "Demo_Track_3_Own.wav" }));
    // The cached "up" (0.25 × 0.5) is used, not the served 1.0.
    EXPECT_NEAR (TR::Testing::readWav (takes.files[0]).samples[0][0], 0.125, 1.5 / 8388608.0); // the cached "up"
    EXPECT_NEAR (TR::Testing::readWav (takes.files[2]).samples[0][0], 0.25, 1.5 / 8388608.0);
    EXPECT_EQ (server.requestsFor ("/up.wav"), 0);
    // The one source missing from the cache is fetched once.
    EXPECT_EQ (server.requestsFor ("/own.wav"), 1);
}

/** Stems, the mix and one track, rendered a block at a time (from the files
    of 24-bit sources, from decoded float ones), against the whole-buffer
    render of the same tracks added in order: the bytes must be the same. */
TEST (Export, BlockRendersMatchTheWholeBufferRenderAndNumberSharedNamesInOrder)
{
    using TR::Audio::Test::ramp;
    using TR::Testing::WavEncoding;

    // Runs the same checks with float sources and with 24-bit sources.
    for (const auto encoding : { WavEncoding::float32, WavEncoding::int24 })
    {
        const auto source = [&] (std::vector<std::vector<float>> channels) {
            return makeSource (channels, 48000, "http://127.0.0.1/unused", encoding);
        };
        Renderer renderer;
        // A stereo source of 200000 frames and a mono one of 90000 frames.
        renderer.sources.items["long"] = source ({ ramp (200000, 0.004f), ramp (200000, -0.003f) });
        renderer.sources.items["mono"] = source ({ ramp (90000, 0.009f) });

        // Regions that cross block boundaries, start before the timeline, outrun
        // their source and the project; five tracks with one file name.
        Project project;
        project.name = "Same";
        project.length = 300001;
        project.sampleRate = 48000;
        // All five tracks share order 0, musician and name, so their stems get one base name.
        // Volumes rise from 1.0 in steps of 0.37, and starts and offsets shift with `t`.
        for (int t = 0; t < 5; ++t)
            project.tracks["t" + juce::String (t)] = track (0, "Ann", "Bass",
                                                            { { "long", -1000 * t, 250000, 17 * t, "r" },
                                                              { "mono", 131000 + t, 100000, -500, "r" },
                                                              { "long", 260000, 60000, 150000 - 3 * t, "r" },
                                                              { "missing", 0, 1000, 0, "r" } },
                                                            1.0f + 0.37f * (float) t);

        TR::Testing::TempDir download, reference;
        const auto sameBytes = [] (const juce::File& got, const juce::File& expected) {
            juce::MemoryBlock a, b;
            // More than 44 bytes means the file holds samples beyond a bare header, and both files
            // must load.
            return got.loadFileAsData (a) && expected.loadFileAsData (b) && a.getSize() > 44 && a == b;
        };
        const auto label = encoding == WavEncoding::int24 ? "24-bit sources" : "float sources";

        std::vector<int> reported;
        const auto stems = exportOf (renderer, project, "musicians", "", download.get(),
                                          [&] (int done, int, const juce::File&) { reported.push_back (done); });
        EXPECT_EQ (namesOf (stems.files), (std::vector<juce::String> { "Same_Track_1_Ann_Full.wav", "Same_Track_1_Ann_Full (1).wav",
                                                                        "Same_Track_1_Ann_Full (2).wav", "Same_Track_1_Ann_Full (3).wav",
                                                                        "Same_Track_1_Ann_Full (4).wav" }))
            << label;
        EXPECT_EQ (reported, (std::vector<int> { 1, 2, 3, 4, 5 })) << label;

        // The reference mix adds each track's whole-buffer render in the map's iteration order.
        auto mix = getFullProjectAudioFile (project);
        int i = 0;
        for (const auto& [id, t] : project.tracks)
        {
            trackToBuffer (mix.buffer, renderer.sources, t);
            const auto expectedFile = reference / (id + ".wav");
            writeWavFile (renderTrack (project, renderer.sources, id), expectedFile);
            ASSERT_EQ (stems.files.size(), project.tracks.size()) << label;
            // Stems are compared in the order the map iterates the track ids, t0 to t4.
            EXPECT_TRUE (sameBytes (stems.files[(size_t) i++], expectedFile)) << label << ", stem " << id;
        }

        const auto oneTrack = exportOf (renderer, project, "track", "t3", download.get());
        ASSERT_EQ (oneTrack.files.size(), 1u) << label;
        // Five files with this name exist already, so this one is numbered "(5)".
        EXPECT_EQ (oneTrack.files[0].getFileName(), "Same_Track_1_Ann_Full (5).wav") << label;
        EXPECT_TRUE (sameBytes (oneTrack.files[0], reference / "t3.wav")) << label;

        writeWavFile (mix, reference / "mix.wav");
        const auto mixed = exportOf (renderer, project, "mix", "", download.get());
        ASSERT_EQ (mixed.files.size(), 1u) << label;
        EXPECT_TRUE (sameBytes (mixed.files[0], reference / "mix.wav")) << label << ", mix";
    }
}

TEST (Export, OneTrack)
{
    Fixture f;
    const auto written = exportOf (f.renderer, f.project, "track", "b", f.download.get());
    EXPECT_EQ (namesOf (written.files), std::vector<juce::String> { "Demo_Track_2_Bo_Full.wav" });
    // A single-track export is recorded under the track's id.
    EXPECT_EQ (f.renderer.exports["b"].files, written.files);

    const auto unknown = exportOf (f.renderer, f.project, "track", "zz", f.download.get());
    EXPECT_TRUE (unknown.files.empty());
    // An unknown id fails with an error naming it and clears any entry for it.
    EXPECT_TRUE (unknown.error.contains ("zz"));
    EXPECT_TRUE (f.renderer.exports["zz"].files.empty());

    const auto noId = exportOf (f.renderer, f.project, "track", "", f.download.get());
    EXPECT_TRUE (noId.files.empty());
    EXPECT_TRUE (noId.error.isNotEmpty());
    // An empty id fails without creating an entry for "".
    EXPECT_EQ (f.renderer.exports.count (""), 0u);
}

TEST (Export, RepeatedExportsNumberTheirFilesAndListOnlyTheLatest)
{
    Fixture f;
    const auto first = exportOf (f.renderer, f.project, "musicians", "", f.download.get());
    // The second run finds the first run's names taken and numbers its files "(1)".
    const auto second = exportOf (f.renderer, f.project, "musicians", "", f.download.get());
    EXPECT_EQ (namesOf (second.files),
               (std::vector<juce::String> { "Demo_Track_1_Ann_Full (1).wav", "Demo_Track_2_Bo_Full (1).wav" }));
    EXPECT_EQ (f.renderer.exports["musicians"].files, second.files);
    // Files from the earlier run stay on disk even though the entry no longer lists them.
    for (const auto& file : first.files)
        EXPECT_TRUE (file.existsAsFile());
}

TEST (Export, ReadingARequestFetchesNothingAndKeepsWhatItNeeds)
{
    TR::Testing::HttpServer server;
    const json project { { "project", { { "name", "Demo" }, { "sample_rate", 48000 }, { "length", 10 } } },
                         { "tracks", json::object() },
                         { "sources", { { "s", { { "url", server.url ("/s.wav").toStdString() } } } } } };

    // Reading only parses: "mp3" is read as Format::wav, and the source listing is kept as given.
    const auto track = readPrepareFile ({ { "type", "track" }, { "id", "b" }, { "format", "mp3" }, { "exportData", project } });
    EXPECT_EQ (track.type, "track");
    EXPECT_EQ (track.id, "b");
    EXPECT_EQ (track.getKey(), "b");
    EXPECT_EQ (track.project.name, "Demo");
    EXPECT_EQ (track.project.format, Format::wav);
    EXPECT_EQ (track.projectSources, project["sources"]);

    const auto mix = readPrepareFile ({ { "type", "Mix" }, { "id", "ignored" }, { "format", "wav" }, { "exportData", project } });
    EXPECT_EQ (mix.getKey(), "Mix");
    // A non-track type drops the id and uses the type itself as its key.
    EXPECT_EQ (mix.id, "");

    const auto region = readExportRegion ({ { "exportData", project }, { "regionId", "r" }, { "trackId", "t" } });
    // A region request is keyed by its regionId.
    EXPECT_EQ (region.getKey(), "r");
    EXPECT_EQ (region.trackId, "t");

    EXPECT_EQ (server.requestsFor ("/s.wav"), 0);
}

TEST (Export, RefusalsEmptyTheEntryAndReportNoFile)
{
    Fixture f;
    ASSERT_TRUE (exportOf (f.renderer, f.project, "mix", "", f.download.get()).isReady());
    ASSERT_EQ (f.renderer.exports["mix"].files.size(), 1u);

    // A refusal after a success: the entry no longer offers the earlier file.
    auto empty = f.project;
    // A length of 0 is refused before anything is written.
    empty.length = 0;
    int reported = 0;
    const auto outcome = exportOf (f.renderer, empty, "mix", "", f.download.get(),
                                        [&] (int, int, const juce::File&) { ++reported; });
    EXPECT_EQ (outcome.status, ExportOutcome::Status::failed);
    EXPECT_TRUE (outcome.files.empty());
    EXPECT_TRUE (outcome.error.contains ("length is 0"));
    EXPECT_TRUE (f.renderer.exports["mix"].files.empty());
    // A refused export reports no progress at all.
    EXPECT_EQ (reported, 0);
    EXPECT_FALSE (f.folder().getChildFile ("Demo_Mix (1).wav").exists());

    ASSERT_TRUE (exportOf (f.renderer, f.project, "musicians", "", f.download.get()).isReady());
    // An empty juce::File as download folder fails, and clears the "musicians" entry left by the
    // previous success.
    const auto noFolder = exportOf (f.renderer, f.project, "musicians", "", juce::File());
    EXPECT_TRUE (noFolder.error.contains ("download folder"));
    EXPECT_TRUE (f.renderer.exports["musicians"].files.empty());
}

TEST (Export, AnEmptyDownloadFolderWritesNothing)
{
    Fixture f;
    const auto mix = exportOf (f.renderer, f.project, "mix", "", juce::File());
    EXPECT_TRUE (mix.files.empty());
    EXPECT_TRUE (mix.error.contains ("download folder"));

    const auto region = regionExportOf (f.renderer, f.project, "up", "a", juce::File());
    EXPECT_TRUE (region.files.empty());
    EXPECT_TRUE (region.error.contains ("download folder"));
}

TEST (Export, HostileProjectAndTrackNamesStayInsideTheDownloadFolder)
{
    // Each name tries to climb out of the folder, or to be absolute or home-relative.
    for (const auto* name : { "../../escape", "/etc", "..", "~", "a/../../b" })
    {
        SCOPED_TRACE (name);
        Fixture f;
        f.project.name = name;
        f.project.tracks["a"].musicianName = "../../../x";
        f.project.tracks["b"].name = "/tmp/evil";

        for (const auto* type : { "mix", "musicians", "takes" })
        {
            const auto outcome = exportOf (f.renderer, f.project, type, "", f.download.get());
            ASSERT_FALSE (outcome.files.empty());
            for (const auto& file : outcome.files)
                EXPECT_EQ (file.getParentDirectory().getParentDirectory(), f.download.get()) << file.getFullPathName();
        }
    }
}

TEST (Export, LinksNeverLeadAnExportOutsideAndHugeNamesFinish)
{
    Fixture f;
    TR::Testing::TempDir elsewhere;
    ASSERT_TRUE (f.folder().createDirectory());
    // A dangling link takes the mix's first name and points outside.
    ASSERT_EQ (::symlink ((elsewhere / "target.wav").getFullPathName().toRawUTF8(),
                          f.folder().getChildFile ("Demo_Mix.wav").getFullPathName().toRawUTF8()), 0);

    const auto mix = exportOf (f.renderer, f.project, "mix", "", f.download.get());
    // The linked name counts as taken, so the export moves on to "(1)" rather than writing through
    // the link.
    EXPECT_EQ (namesOf (mix.files), std::vector<juce::String> { "Demo_Mix (1).wav" });
    EXPECT_FALSE ((elsewhere / "target.wav").exists());

    // A megabyte of track name: shortened in one pass, the export goes ahead.
    f.project.tracks["a"].name = juce::String::repeatedString ("x", 1 << 20);
    const auto takes = exportOf (f.renderer, f.project, "takes", "", f.download.get());
    ASSERT_TRUE (takes.isReady()) << takes.error;
    // The name is cut to 200 bytes, plus 4 for ".wav".
    EXPECT_EQ (takes.files[0].getFileName().getNumBytesAsUTF8(), 200u + 4u);

    // A project folder that is a link is refused: nothing lands where it points.
    f.project.name = "Linked";
    // The project folder "Linked" is itself a link to `elsewhere`.
    ASSERT_EQ (::symlink (elsewhere.get().getFullPathName().toRawUTF8(), (f.download / "Linked").getFullPathName().toRawUTF8()), 0);
    const auto linked = exportOf (f.renderer, f.project, "musicians", "", f.download.get());
    EXPECT_EQ (linked.status, ExportOutcome::Status::failed);
    EXPECT_TRUE (linked.error.contains ("is a symbolic link")) << linked.error;
    EXPECT_EQ (elsewhere.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (Export, RegionExportCutsTheCachedAudioByTheFirstRealRegion)
{
    Fixture f;
    // A 300-frame ramp at 22050 Hz stands in for the region's cached audio.
    f.renderer.sources.items["reg-1"] = makeSource ({ TR::Audio::Test::ramp (300) }, 22050);
    // The first region has length 0 and is skipped. "real" is 100 frames long, starting 10 frames
    // into its source.
    f.project.tracks["a"].regions = { { "ignored", 0, 0, 0, "empty" }, { "ignored", 50, 100, 10, "real" }, { "x", 0, 7, 0, "later" } };

    const auto outcome = regionExportOf (f.renderer, f.project, "reg-1", "a", f.download.get());
    ASSERT_EQ (namesOf (outcome.files), std::vector<juce::String> { "Demo_Track_1_Ann_Bass.wav" });
    EXPECT_EQ (f.renderer.exports["reg-1"].files, outcome.files);

    const auto wav = TR::Testing::readWav (outcome.files[0]);
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.numChannels, 1);
    EXPECT_EQ (wav.sampleRate, 44100); // the project's rate, not the source's
    ASSERT_EQ (wav.numFrames(), 100);
    // The first sample is 11/1000 and the last 110/1000, so the file spans the cached audio's
    // frames 10 to 109: the "real" region's offset and length.
    EXPECT_NEAR (wav.samples[0][0], 11 / 1000.0, 1.5 / 8388608.0);
    EXPECT_NEAR (wav.samples[0][99], 110 / 1000.0, 1.5 / 8388608.0);

    const auto noTrack = regionExportOf (f.renderer, f.project, "reg-1", "missing", f.download.get());
    EXPECT_TRUE (noTrack.files.empty());
    EXPECT_TRUE (noTrack.error.contains ("no track \"missing\""));
    // The failed attempt also empties the earlier successful "reg-1" entry.
    EXPECT_TRUE (f.renderer.exports["reg-1"].files.empty());

    const auto notCached = regionExportOf (f.renderer, f.project, "reg-2", "a", f.download.get());
    EXPECT_TRUE (notCached.files.empty());
    // A region export never fetches; a key missing from the cache fails.
    EXPECT_TRUE (notCached.error.contains ("not in the source cache"));
}

/** A project of `tracks` tracks, each a stem of `frames` frames of a loud ramp. */
void makeBig (Fixture& f, int tracks, int frames)
{
    // A stereo source as long as the project, shared by every track.
    f.renderer.sources.items["long"] = makeSource ({ TR::Audio::Test::ramp (frames, 0.00001f), TR::Audio::Test::ramp (frames) });
    f.project.length = frames;
    f.project.tracks.clear();
    for (int t = 0; t < tracks; ++t)
        f.project.tracks["t" + juce::String (t)] = track (t, "Ann", "Bass", { { "long", 0, frames, 0, "r" } });
}

TEST (Export, ADiskTooSmallForTheExportRefusesItBeforeWritingAndKeepsNothing)
{
    TR::Testing::SmallDisk disk (1 << 20);
    Fixture f;
    // The mix is 200000 frames × 2 channels × 3 bytes = 1,200,000 bytes, which is 1.1 MB when 1 MB
    // is 1048576 bytes, against a 1 MB disk.
    makeBig (f, 2, 200000); // 1.2 MB of mix
    const auto outcome = exportOf (f.renderer, f.project, "mix", "", disk.get());

    EXPECT_EQ (outcome.status, ExportOutcome::Status::failed);
    EXPECT_TRUE (f.renderer.exports["mix"].files.empty());
    EXPECT_EQ (disk.get().getChildFile ("Demo").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // With a real small file system the shortfall is found up front. Otherwise a write limit stops
    // the file part-way, and the error names the file.
    if (disk.isFileSystem())
        EXPECT_TRUE (outcome.error.contains ("needs 1.1 MB") && outcome.error.contains ("are free")) << outcome.error;
    else
        EXPECT_TRUE (outcome.error.contains ("Demo_Mix.wav") && outcome.error.contains ("written of 1.1 MB")) << outcome.error;

    // The longest session a project holds is refused by the disk alone, and
    // before anything is created: not even the project's folder.
    if (disk.isFileSystem())
    {
        f.project.name = "Session";
        // Length 2147483647 frames × 6 bytes is 12.0 GB for the mix. Takes are two such stereo
        // stems, so 24.0 GB.
        f.project.length = std::numeric_limits<int>::max();
        for (const auto& type : { "mix", "takes" })
        {
            const auto session = exportOf (f.renderer, f.project, type, "", disk / "Music");
            EXPECT_EQ (session.status, ExportOutcome::Status::failed);
            EXPECT_TRUE (session.error.startsWith ("Not enough free space in " + disk.get().getFullPathName()
                                                   + "/Music/Session: the export needs "
                                                   + (juce::String (type) == "mix" ? "12.0 GB" : "24.0 GB")))
                << session.error;
            // The check runs before any folder is made, even the "Music" folder above the project.
            EXPECT_FALSE ((disk / "Music").exists());
        }
    }
}

TEST (Export, ADiskThatFillsUpPartWayFailsTheExportAndRemovesEveryFileOfIt)
{
    // Room for every stem when it starts; once the first is written the disk
    // fills up, so a later stem fails part-way (while it waits for the
    // first's slot, no later stem has started). Without a file system of its
    // own, one stem is over the file-size limit and fails the same way.
    const int frames = 20000; // 120 KB a stem
    // Running as root, SmallDisk has an 8 MiB file system to fill. Otherwise the 100000-byte limit
    // is below a single stem's size.
    const bool ownFileSystem = ::geteuid() == 0;
    TR::Testing::SmallDisk disk (ownFileSystem ? 8 << 20 : 100000);
    Fixture f;
    // More stems than cores, so some are still waiting for a slot when the first is reported.
    makeBig (f, getCoreCount() + 2, frames);

    std::vector<juce::File> reported;
    const auto outcome = exportOf (f.renderer, f.project, "musicians", "", disk.get(),
                                        [&] (int, int, const juce::File& file) {
                                            EXPECT_TRUE (file.existsAsFile());
                                            reported.push_back (file);
                                            // After each reported stem, the disk is filled so that
                                            // 50000 bytes remain free, which is less than a stem
                                            // needs.
                                            disk.fillUpTo (50000);
                                        });

    EXPECT_EQ (outcome.status, ExportOutcome::Status::failed);
    EXPECT_TRUE (outcome.files.empty());
    EXPECT_TRUE (outcome.error.contains ("Could not write " + disk.get().getFullPathName() + "/Demo/Demo_Track_"))
        << outcome.error;
    EXPECT_TRUE (outcome.error.contains ("written of 117.3 KB")) << outcome.error;
    if (ownFileSystem)
    {
        EXPECT_TRUE (outcome.error.contains ("the disk is full")) << outcome.error;
        // Only on a file system of its own does at least one stem get written before the failure.
        EXPECT_FALSE (reported.empty());
    }
    // Stems that finished and were reported are deleted because the export as a whole failed.
    for (const auto& file : reported)
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
    EXPECT_EQ (disk.get().getChildFile ("Demo").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (f.renderer.exports["musicians"].files.empty());
}
} // namespace
