/*
 * End-to-end tests that run the built tavri-export through the shell, keep stdout and stderr in
 * separate files, and check exit statuses, messages, printed paths and the samples of the written
 * WAV files. SmallFixture builds a two-track project with one local source and one source served
 * by a test HTTP server. trackA, trackB and their sum model what each rendered file must hold
 * frame by frame. The cases cover usage and input errors, each export type, a prepareFile payload,
 * a failed fetch, fetch-only, local source encodings, a full disk and concurrent processes writing
 * into one folder.
 */
#include "testing/Fixtures.h"
#include "testing/HttpServer.h"
#include "testing/SmallDisk.h"
#include "testing/Wav.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

using json = nlohmann::json;

namespace
{
struct Run
{
    int status = -1;
    juce::String out, err;
};

juce::String quoted (const juce::String& arg)
{
    // Single-quotes the argument for the shell; an inner quote closes the string, adds an escaped
    // quote and reopens it, so it's becomes 'it'\''s'.
    return "'" + arg.replace ("'", "'\\''") + "'";
}

/** Runs the real tavri-export with the arguments; stdout and stderr are kept apart. */
Run runExport (const juce::StringArray& args, const TR::Testing::TempDir& dir)
{
    const auto out = dir / "stdout.txt", err = dir / "stderr.txt";
    juce::String command = quoted (TAVRI_EXPORT_EXE);
    for (const auto& arg : args)
        command << " " << quoted (arg);
    // stdin comes from /dev/null so the tool reads nothing from the test's own input, and the two
    // output files let each test assert which stream carries what.
    command << " >" << quoted (out.getFullPathName()) << " 2>" << quoted (err.getFullPathName()) << " </dev/null";

    Run run;
    const auto raw = std::system (command.toRawUTF8());
    // A process ended by a signal has no exit code and is recorded as -1, a status that no case
    // expects.
    run.status = WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
    run.out = out.loadFileAsString();
    run.err = err.loadFileAsString();
    return run;
}

void writeJson (const juce::File& file, const json& value)
{
    // An ASSERT inside a void helper returns only from the helper; the calling test carries on.
    ASSERT_TRUE (file.replaceWithText (value.dump (2)));
}

/** Two tracks: "a" (volume 0.5) plays the local source s1 at 100 for 200
    samples; "b" plays s2, fetched over HTTP, at 500 with 10 samples of
    leading silence (offset -10) for 100 samples. */
json smallProject()
{
    // 1000 frames at 48000 Hz. Every written file must be exactly this long, whatever its regions
    // cover.
    return {
        { "project", { { "name", "Demo" }, { "sample_rate", 48000 }, { "length", 1000 } } },
        { "tracks",
          { { "a", { { "name", "Lead" }, { "volume", 0.5 }, { "trackOrder", 0 }, { "musicianName", "Ann" },
                     { "instrument", "Bass" },
                     { "regions", json::array ({ { { "source", "s1" }, { "start_time", 100 }, { "offset", 0 },
                                                   { "length", 200 }, { "name", "r1" } } }) } } },
            { "b", { { "name", "Back" }, { "volume", 1.0 }, { "trackOrder", 1 }, { "musicianName", "" },
                     { "instrument", "" },
                     { "regions", json::array ({ { { "source", "s2" }, { "start_time", 500 }, { "offset", -10 },
                                                   { "length", 100 }, { "name", "r2" } } }) } } } } },
    };
}

/** The project's sources: s1 a local file (0.5 left, -0.25 right), s2 served over HTTP (0.25 both). */
struct SmallFixture
{
    TR::Testing::TempDir dir;
    TR::Testing::HttpServer server;
    // The fixture never creates out, so tests can check that a failed run leaves it absent.
    juce::File project = dir / "project.json", sources = dir / "sources.json", out = dir / "out";

    SmallFixture()
    {
        // 300 frames outlast region r1's 200 samples, so the region never reads past the end of
        // its source.
        TR::Testing::writeWav (dir / "s1.wav", { std::vector<float> (300, 0.5f), std::vector<float> (300, -0.25f) },
                               48000, TR::Testing::WavEncoding::int24);
        server.serve ("/s2.wav", TR::Testing::makeWav ({ std::vector<float> (300, 0.25f), std::vector<float> (300, 0.25f) },
                                                       48000, TR::Testing::WavEncoding::int24));
        writeJson (project, smallProject());
        // s1 is a bare relative path, which the tool must resolve to the file in dir; s2 is an
        // HTTP URL and so takes the fetch path.
        writeJson (sources, { { "s1", { { "url", "s1.wav" } } }, { "s2", { { "url", server.url ("/s2.wav").toStdString() } } } });
    }
};

/** Expected stereo value at a frame for each file kind. */
using Expect = std::function<std::pair<double, double> (int frame)>;

// Source 0.5 / -0.25 times volume 0.5 gives 0.25 / -0.125 for frames 100 to 299 (start 100, length
// 200).
std::pair<double, double> trackA (int i) { return i >= 100 && i < 300 ? std::pair (0.25, -0.125) : std::pair (0.0, 0.0); }
// Start 500 with offset -10 leaves 10 frames of silence, so 0.25 sounds from frame 510 until the
// region's 100 samples end at 600.
std::pair<double, double> trackB (int i) { return i >= 510 && i < 600 ? std::pair (0.25, 0.25) : std::pair (0.0, 0.0); }

void expectAudio (const juce::File& file, const Expect& expect)
{
    const auto wav = TR::Testing::readWav (file);
    ASSERT_TRUE (wav.ok) << file.getFullPathName() << ": " << wav.problem;
    EXPECT_EQ (wav.formatTag, 1);
    EXPECT_EQ (wav.bitsPerSample, 24);
    EXPECT_EQ (wav.sampleRate, 48000);
    ASSERT_EQ (wav.numChannels, 2);
    ASSERT_EQ (wav.numFrames(), 1000);

    // One 24-bit step is 2^-23. Two steps of tolerance absorb rounding in both the source's and
    // the output's quantisation.
    constexpr double step = 1.0 / (1 << 23);
    for (int i = 0; i < 1000; ++i)
    {
        const auto [left, right] = expect (i);
        ASSERT_NEAR (wav.samples[0][(size_t) i], left, 2 * step) << file.getFileName() << " frame " << i;
        ASSERT_NEAR (wav.samples[1][(size_t) i], right, 2 * step) << file.getFileName() << " frame " << i;
    }
}

juce::StringArray lines (const juce::String& text)
{
    // trimEnd drops the final newline, so the list has no empty last entry.
    return juce::StringArray::fromLines (text.trimEnd());
}
} // namespace

TEST (ExportCli, HelpDescribesEveryOption)
{
    TR::Testing::TempDir dir;
    const auto run = runExport ({ "--help" }, dir);

    EXPECT_EQ (run.status, 0);
    for (const auto* option : { "Usage: tavri-export", "--sources", "--type", "--track", "--fetch-only", "--quiet" })
        EXPECT_TRUE (run.out.contains (option)) << option;
}

TEST (ExportCli, BadInputExitsNonZeroWithOneClearMessage)
{
    struct Case
    {
        const char* name;
        std::function<juce::StringArray (SmallFixture&)> args;
        int status;
        const char* message;
    };

    // Status 2 marks usage errors and 3 marks unreadable or malformed input, matching exitUsage
    // and exitBadInput.
    const std::vector<Case> cases {
        { "no arguments", [] (SmallFixture&) { return juce::StringArray(); }, 2, "a project JSON file and an output folder are needed" },
        { "unknown option", [] (SmallFixture& f) { return juce::StringArray { "--loud", f.project.getFullPathName(), f.out.getFullPathName() }; },
          2, "unknown option --loud" },
        { "option without value", [] (SmallFixture&) { return juce::StringArray { "--track" }; }, 2, "option --track needs a value" },
        { "fetch time-out not a number", [] (SmallFixture& f) { return juce::StringArray { "--fetch-timeout", "soon", f.project.getFullPathName(), f.out.getFullPathName() }; },
          2, "--fetch-timeout needs a whole number of seconds from 1 to 86400, not \"soon\"" },
        { "track type without id", [] (SmallFixture& f) { return juce::StringArray { "-t", "track", f.project.getFullPathName(), f.out.getFullPathName() }; },
          2, "--type track needs --track ID" },
        { "missing project file", [] (SmallFixture& f) { return juce::StringArray { (f.dir / "none.json").getFullPathName(), f.out.getFullPathName() }; },
          3, "none.json does not exist" },
        { "broken project JSON", [] (SmallFixture& f) {
              (f.dir / "broken.json").replaceWithText ("{\"project\": ");
              return juce::StringArray { (f.dir / "broken.json").getFullPathName(), f.out.getFullPathName() }; },
          3, "is not valid JSON" },
        { "wrong type in the project", [] (SmallFixture& f) {
              auto doc = smallProject();
              // A string where a number belongs must surface the JSON library's own type-error
              // text in the message.
              doc["project"]["length"] = "100";
              writeJson (f.dir / "typed.json", doc);
              return juce::StringArray { (f.dir / "typed.json").getFullPathName(), f.out.getFullPathName() }; },
          3, "type must be number, but is string" },
        { "project without its header", [] (SmallFixture& f) {
              writeJson (f.dir / "headless.json", { { "tracks", json::object() } });
              return juce::StringArray { (f.dir / "headless.json").getFullPathName(), f.out.getFullPathName() }; },
          3, "is not a usable project" },
        { "source list of the wrong shape", [] (SmallFixture& f) {
              writeJson (f.dir / "list.json", "just text");
              return juce::StringArray { "-s", (f.dir / "list.json").getFullPathName(), f.project.getFullPathName(), f.out.getFullPathName() }; },
          3, "must be a JSON object or array, not string" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SmallFixture fixture;
        const auto run = runExport (c.args (fixture), fixture.dir);

        EXPECT_EQ (run.status, c.status);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        EXPECT_TRUE (run.err.startsWith ("tavri-export: ")) << run.err;
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        // The test requires every one of these failures to stop before the output folder is made.
        EXPECT_FALSE (fixture.out.exists());
    }
}

TEST (ExportCli, WritesEveryKindWithTheAppsNamesAndNumbering)
{
    SmallFixture f;
    const auto folder = f.out.getChildFile ("Demo");
    const auto common = juce::StringArray { "-s", f.sources.getFullPathName(), f.project.getFullPathName(), f.out.getFullPathName() };

    struct Case
    {
        juce::StringArray options;
        juce::StringArray files;
        std::vector<Expect> audio;
    };

    // The tracks never overlap (a ends at 300, b starts at 510), so each mixed frame holds at most
    // one track's value.
    const auto mix = [] (int i) { auto a = trackA (i), b = trackB (i); return std::pair (a.first + b.first, a.second + b.second); };
    // The cases share one output folder and run in order, so the --track b case gets " (1)"
    // because the musicians case already wrote Demo_Track_2_Full.wav.
    const std::vector<Case> cases {
        { { "-t", "musicians" }, { "Demo_Track_1_Ann_Bass_Full.wav", "Demo_Track_2_Full.wav" }, { trackA, trackB } },
        { { "-t", "takes" }, { "Demo_Track_1_Ann_Bass_Lead.wav", "Demo_Track_2_Back.wav" }, { trackA, trackB } },
        { { "--track", "b" }, { "Demo_Track_2_Full (1).wav" }, { trackB } },
        { {}, { "Demo_Mix.wav" }, { mix } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        auto args = c.options;
        args.addArray (common);
        const auto run = runExport (args, f.dir);

        ASSERT_EQ (run.status, 0) << run.err;
        juce::StringArray expected;
        for (const auto& name : c.files)
            expected.add (folder.getChildFile (name).getFullPathName());
        EXPECT_EQ (lines (run.out), expected);

        // c.audio is aligned index by index with c.files.
        for (size_t i = 0; i < c.audio.size(); ++i)
            expectAudio (folder.getChildFile (c.files[(int) i]), c.audio[i]);

        // Not a terminal: one progress line per file.
        EXPECT_TRUE (run.err.contains ("[" + juce::String (c.files.size()) + "/" + juce::String (c.files.size()) + "] "
                                       + c.files[c.files.size() - 1])) << run.err;
    }

    // One request per run shows that each run fetches s2 anew instead of reusing an earlier run's
    // download.
    EXPECT_EQ (f.server.requestsFor ("/s2.wav"), (int) cases.size());
}

TEST (ExportCli, ReadsAWholePrepareFilePayload)
{
    SmallFixture f;
    // The project is nested under exportData with type and id beside it; despite format mp3, the
    // file checked is a 24-bit PCM WAV.
    writeJson (f.dir / "payload.json", { { "type", "track" }, { "id", "a" }, { "format", "mp3" }, { "exportData", smallProject() } });
    const auto run = runExport ({ "-q", "-s", f.sources.getFullPathName(), (f.dir / "payload.json").getFullPathName(), f.out.getFullPathName() }, f.dir);

    ASSERT_EQ (run.status, 0) << run.err;
    // -q suppresses progress, and with every source available nothing else may reach stderr.
    EXPECT_TRUE (run.err.isEmpty()) << run.err;
    const auto file = f.out.getChildFile ("Demo").getChildFile ("Demo_Track_1_Ann_Bass_Full.wav");
    EXPECT_EQ (lines (run.out), juce::StringArray { file.getFullPathName() });
    expectAudio (file, trackA);
}

TEST (ExportCli, AFailedFetchStillRendersButExitsNonZero)
{
    SmallFixture f;
    writeJson (f.sources, { { "s1", { { "url", "s1.wav" } } }, { "s2", { { "url", f.server.url ("/missing.wav").toStdString() } } } });
    const auto run = runExport ({ "-s", f.sources.getFullPathName(), f.project.getFullPathName(), f.out.getFullPathName() }, f.dir);

    // Status 1 (exitFailed) even though a file was written, because a source was missing.
    EXPECT_EQ (run.status, 1);
    EXPECT_TRUE (run.err.contains ("source s2 could not be fetched from " + f.server.url ("/missing.wav"))) << run.err;
    EXPECT_TRUE (run.err.contains ("1 of 2 sources could not be had")) << run.err;
    // The engine's own line about the source is a diagnostic: stdout lists only what was written.
    EXPECT_EQ (lines (run.out), juce::StringArray { f.out.getChildFile ("Demo").getChildFile ("Demo_Mix.wav").getFullPathName() });
    // s2's region renders as silence, so the mix holds only track a.
    expectAudio (f.out.getChildFile ("Demo").getChildFile ("Demo_Mix.wav"), trackA);
}

TEST (ExportCli, FetchOnlyFetchesAndWritesNothing)
{
    SmallFixture f;
    // Fetch-only takes no project or output folder, only the source list.
    const auto run = runExport ({ "--fetch-only", "-s", f.sources.getFullPathName() }, f.dir);

    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_TRUE (run.err.contains ("Have 2 of 2 sources")) << run.err;
    // s2 is downloaded once; s1, being local, needs no request.
    EXPECT_EQ (f.server.requestsFor ("/s2.wav"), 1);
    EXPECT_FALSE (f.out.exists());
}

TEST (ExportCli, LocalSourcesAreStoredLikeFetchedOnes)
{
    // A fetch stores every source as 24-bit PCM, so float samples beyond full
    // scale are clipped before mixing; a local file must come out the same.
    struct Case
    {
        TR::Testing::WavEncoding encoding;
        float value;
        double expected; ///< times track a's volume of 0.5
    };

    // float32 1.5 is clipped to 1.0, then halved by volume to 0.5; int16 -0.5 becomes -0.25; int24
    // 0.75 (linked unchanged) becomes 0.375.
    for (const auto& c : { Case { TR::Testing::WavEncoding::float32, 1.5f, 0.5 },
                           Case { TR::Testing::WavEncoding::int16, -0.5f, -0.25 },
                           Case { TR::Testing::WavEncoding::int24, 0.75f, 0.375 } })
    {
        SCOPED_TRACE (c.value);
        SmallFixture f;
        TR::Testing::writeWav (f.dir / "s1.wav", { std::vector<float> (300, c.value), std::vector<float> (300, c.value) },
                               48000, c.encoding);
        const auto run = runExport ({ "-q", "--track", "a", "-s", f.sources.getFullPathName(), f.project.getFullPathName(),
                                      f.out.getFullPathName() }, f.dir);

        ASSERT_EQ (run.status, 0) << run.err;
        expectAudio (f.out.getChildFile ("Demo").getChildFile ("Demo_Track_1_Ann_Bass_Full.wav"),
                     [&c] (int i) { return i >= 100 && i < 300 ? std::pair (c.expected, c.expected) : std::pair (0.0, 0.0); });
        // Linking or storing the source must not remove the original file.
        EXPECT_TRUE ((f.dir / "s1.wav").existsAsFile()); // the user's file is left alone
    }
}

TEST (ExportCli, AFullDiskFailsOnStderrWithANonZeroStatusAndLeavesNoFile)
{
    SmallFixture f;
    // The mix needs 6 KB; the disk has room for 4 KB.
    TR::Testing::SmallDisk disk (4096);
    // Without -s the project has no sources, so the mix is silent but still needs its full size:
    // 1000 frames × 2 channels × 3 bytes = 6000 bytes plus the header.
    const auto run = runExport ({ "-q", (f.dir / "project.json").getFullPathName(), disk.get().getFullPathName() }, f.dir);

    EXPECT_EQ (run.status, 1);
    EXPECT_TRUE (run.out.isEmpty()) << run.out;
    EXPECT_TRUE (run.err.startsWith ("tavri-export: ")) << run.err;
    // The error must name the Demo folder on the small disk.
    EXPECT_TRUE (run.err.contains (disk.get().getFullPathName() + "/Demo")) << run.err;
    EXPECT_FALSE (run.err.contains ("Wrote")) << run.err;
    EXPECT_FALSE ((disk / "Demo/Demo_Mix.wav").exists());
}

TEST (ExportCli, ProcessesExportingIntoOneFolderAtOnceEachGetTheirOwnFile)
{
    SmallFixture f;
    constexpr int processes = 10, rounds = 10;
    const auto folder = f.out.getChildFile ("Demo");

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        juce::String command;
        for (int p = 0; p < processes; ++p)
            command << quoted (TAVRI_EXPORT_EXE) << " -q " << quoted (f.project.getFullPathName()) << " "
                    << quoted (f.out.getFullPathName()) << " >" << quoted ((f.dir / ("out" + juce::String (p))).getFullPathName())
                    << " 2>/dev/null & ";
        command << "wait";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);

        juce::StringArray written;
        for (int p = 0; p < processes; ++p)
            written.addArray (lines ((f.dir / ("out" + juce::String (p))).loadFileAsString()));

        // Each process must print exactly one path.
        EXPECT_EQ (written.size(), processes) << written.joinIntoString ("\n");
        for (const auto& path : written)
            expectAudio (juce::File (path), [] (int) { return std::pair (0.0, 0.0); });

        auto distinct = written;
        distinct.removeDuplicates (false);
        // Distinct paths show that the processes chose different numbered names instead of
        // overwriting one file.
        EXPECT_EQ (distinct.size(), processes) << written.joinIntoString ("\n");
        // Files accumulate across rounds: after round r the folder holds (r + 1) × 10 of them.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), (round + 1) * processes);
    }
}
