/*
 * Checks that cancelling ends an export or a fetch early and leaves nothing behind. Stem and mix
 * exports are cancelled either from the progress callback or from a second thread that waits for
 * the output file to appear. A region export is cancelled the same second way. A fetch from a
 * server whose body stalls is cancelled mid-wait. Each export test then expects a cancelled
 * outcome with no files, an emptied entry in the renderer's exports, and an empty project folder.
 */
#include "TestSources.h"
#include "tavri_audio/fetch/ParseSources.h"
#include "tavri_audio/render/OrderedPipeline.h"
#include "testing/Fixtures.h"
#include "testing/HttpServer.h"
#include "testing/Wav.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace TR::Audio;
using TR::Audio::Test::makeSource;
using TR::Audio::Test::exportOf;
using TR::Audio::Test::regionExportOf;

/** A project of `tracks` tracks, each a stem of `frames` frames of one source. */
Project stems (Renderer& renderer, int tracks, int frames)
{
    // Every track reads this one cached source, so the project needs no fetching.
    renderer.sources.items["s"] = makeSource ({ TR::Audio::Test::ramp (frames, 0.0001f) });
    Project project;
    project.name = "Demo";
    project.length = frames;
    for (int t = 0; t < tracks; ++t)
    {
        Track track;
        track.trackOrder = t;
        // One region per track covering all `frames` frames from frame 0, so each stem is as long
        // as the project.
        track.regions = { { "s", 0, frames, 0, "r" } };
        project.tracks["t" + juce::String (t)] = track;
    }
    return project;
}

// Runs once with stems ("musicians") and once with the mix, on a fresh renderer and download
// folder each time.
TEST (Cancellation, StopsAnExportBetweenFilesAndBlocksAndRemovesEveryFileOfIt)
{
    for (const auto* type : { "musicians", "mix" })
    {
        SCOPED_TRACE (type);
        TR::Testing::TempDir download;
        Renderer renderer;
        const bool mix = juce::String (type) == "mix";
        // The mix is long enough that its render is still going when another
        // thread sees its file appear.
        auto project = stems (renderer, getCoreCount() + 2, mix ? 4000000 : 300000);
        std::vector<juce::File> reported;

        // Stems: cancelled once the first file is reported, while the next ones
        // wait or render. The mix: cancelled from another thread once its file
        // exists, that is while it renders.
        std::thread canceller;
        if (mix)
            canceller = std::thread ([&renderer, &download]
                                     {
                                         const auto file = download.get().getChildFile ("Demo").getChildFile ("Demo_Mix.wav");
                                         // Polls every 50 µs for at most 200000 tries (about 10
                                         // s), then cancels even if the file never showed, so the
                                         // thread always ends.
                                         for (int i = 0; i < 200000 && ! file.exists(); ++i)
                                             std::this_thread::sleep_for (std::chrono::microseconds (50));
                                         renderer.cancel.cancel();
                                     });

        // The callback cancels after the first file it sees, and it also records that file so the
        // test can check afterwards that the file was removed.
        const auto outcome = exportOf (renderer, project, type, "", download.get(),
                                            [&] (int, int, const juce::File& file) {
                                                reported.push_back (file);
                                                renderer.cancel.cancel();
                                            },
                                            renderer.cancel);
        // Joined before the checks so the thread no longer touches `renderer` or `download`, which
        // it holds by reference.
        if (canceller.joinable())
            canceller.join();

        EXPECT_EQ (outcome.status, ExportOutcome::Status::cancelled);
        EXPECT_TRUE (outcome.files.empty());
        EXPECT_TRUE (renderer.exports[type].files.empty());
        // Neither files nor directories may remain in the project folder, whichever one had been
        // started.
        EXPECT_EQ (download.get().getChildFile ("Demo").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // A file that was already reported as finished must be deleted too, not just the one being
        // written.
        for (const auto& file : reported)
            EXPECT_FALSE (file.exists());
    }
}

TEST (Cancellation, StopsARegionExportBetweenBlocksAndRemovesItsFile)
{
    // A region (silent past its short source) long enough that it is still
    // being written when another thread sees its file appear, and cancels.
    TR::Testing::TempDir download;
    Renderer renderer;
    // The cached audio is 48000 frames long, while the region below asks for 30000000 frames.
    renderer.sources.items["cut"] = makeSource ({ TR::Audio::Test::ramp (48000, 0.0001f) }, 48000, "http://127.0.0.1/cut",
                                                TR::Testing::WavEncoding::int24);
    Project project;
    project.name = "Demo";
    project.length = 10;
    // The region's own source is not what a region export reads: it takes the cached "cut" audio
    // and uses this region's span.
    project.tracks["t"].regions = { { "elsewhere", 0, 30000000, 0, "r" } };

    const auto folder = download.get().getChildFile ("Demo");
    std::thread canceller ([&renderer, &folder]
                           {
                               // Waits, for about 10 s at most, for any file to show up in the
                               // project folder, then cancels.
                               for (int i = 0; i < 200000 && folder.getNumberOfChildFiles (juce::File::findFiles) == 0; ++i)
                                   std::this_thread::sleep_for (std::chrono::microseconds (50));
                               renderer.cancel.cancel();
                           });
    const auto outcome = regionExportOf (renderer, project, "cut", "t", download.get(), renderer.cancel);
    // Joined before the checks, since the thread holds `renderer` and `folder` by reference.
    canceller.join();

    EXPECT_EQ (outcome.status, ExportOutcome::Status::cancelled);
    EXPECT_TRUE (outcome.files.empty());
    EXPECT_TRUE (renderer.exports["cut"].files.empty());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (Cancellation, WakesAFetchWaitingOnASlowBodyAtOnce)
{
    TR::Testing::HttpServer server;
    const auto wav = TR::Testing::makeWav ({ std::vector<float> (100000, 0.5f) }, 48000, TR::Testing::WavEncoding::int24);
    TR::Testing::HttpServer::Response slow;
    slow.body.assign (static_cast<const char*> (wav.getData()), wav.getSize());
    // The server stops sending after 1000 bytes of the body, so the fetch sits waiting for the
    // rest.
    slow.stallAfter = 1000;
    server.serve ("/slow.wav", slow);

    // Only the cancel can end this wait early: no time-out would for two minutes.
    TR::Threads::Cancellation cancel;
    FetchOptions options;
    // Both limits are 120000 ms, or two minutes, so the 60 s check below tells a cancel apart from
    // a time-out.
    options.waitTimeoutMs = options.noProgressTimeoutMs = 120000;
    options.cancel = &cancel;

    std::thread canceller ([&] {
        // Waits until the server has seen the request, then 200 ms more so the fetch is inside its
        // wait when the cancel comes.
        while (server.requestsFor ("/slow.wav") == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        cancel.cancel();
    });

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // A single source named "slow" is fetched from the stalling URL.
    const auto fetched = parseSources ({ { "slow", { { "url", server.url ("/slow.wav").toStdString() } } } }, {}, options);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    canceller.join();

    // A cancelled fetch keeps no source at all, not a part-read one.
    EXPECT_TRUE (fetched.items.empty());
    EXPECT_LT (seconds, 60.0) << "the fetch ended by a time-out, not by the cancel";
}
} // namespace
