/*
 * Tests fetching audio sources over HTTP and HTTPS. parseSources turns a JSON object of id →
 * {"url": ...} into Sources and prints one stdout line for each source it drops; fetchLogged
 * captures that output so lineFor can find the line for an id. Local HttpServer instances serve
 * WAV bodies, redirects, stalls and delays. A Python child process serves TLS with a certificate
 * made for the run, passed in through FetchOptions. refuseRedirect is checked on its own, and
 * download() is run on a thread to check that closing its FetchState ends it.
 */
#include "ChildProcess.h"
#include "tavri_audio/fetch/Download.h"
#include "tavri_audio/fetch/ParseSources.h"
#include "tavri_audio/fetch/RedirectPolicy.h"
#include "testing/Fixtures.h"
#include "testing/HttpServer.h"
#include "testing/Wav.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace TR::Audio;
using TR::Testing::HttpServer;
using TR::Testing::makeWav;
using TR::Testing::WavEncoding;

// Every answer carries a valid one-channel 48 kHz int16 WAV of `frames` samples at 0.5, so only
// the status can decide whether the source is kept. For example, wavAnswer (404) still holds 3
// decodable frames.
HttpServer::Response wavAnswer (int status, int frames = 3)
{
    const auto wav = makeWav ({ std::vector<float> ((size_t) frames, 0.5f) }, 48000, WavEncoding::int16);
    HttpServer::Response r;
    r.status = status;
    r.body.assign (static_cast<const char*> (wav.getData()), wav.getSize());
    return r;
}

// A 302 with a Location header and an empty text/plain body; tests pass both relative paths and
// full URLs as the location.
HttpServer::Response redirectTo (const std::string& location)
{
    HttpServer::Response r;
    r.status = 302;
    r.contentType = "text/plain";
    r.location = location;
    return r;
}

/** The sources fetched and every line printed while fetching them. */
struct Fetched
{
    // Keyed by the source ids of the JSON list; only sources that were fetched and decoded appear.
    Sources sources;
    // Everything parseSources printed to stdout, one line per failed source.
    std::string log;

    /** The one line about the id (fails the test when there is not exactly one). */
    std::string lineFor (const std::string& id) const
    {
        std::string found;
        int count = 0;
        std::istringstream lines (log);
        // Prefix test on "Source <id> ": the trailing space keeps id "20" from matching a line
        // about "200".
        for (std::string line; std::getline (lines, line);)
            if (line.rfind ("Source " + id + " ", 0) == 0)
            {
                found = line;
                ++count;
            }
        // A missing or duplicated line fails the test, but the method still returns, with the last
        // match or an empty string.
        EXPECT_EQ (count, 1) << id << " in:\n" << log;
        return found;
    }
};

// Capture must start before parseSources and be read after it returns, or lines printed during the
// fetch escape the log; the fetch starts from an empty Sources.
Fetched fetchLogged (const json& list, const FetchOptions& options = {})
{
    testing::internal::CaptureStdout();
    Fetched f { parseSources (list, Sources {}, options), {} };
    f.log = testing::internal::GetCapturedStdout();
    return f;
}

TEST (Fetch, OnlyA2xxAnswerIsASourceWhateverTheBody)
{
    HttpServer server;
    // Every body is a valid WAV: an error page that happens to be audio (a
    // proxy's, a placeholder) must still not become the track.
    const std::vector<std::pair<int, bool>> cases {
        { 200, true }, { 203, true }, { 404, false }, { 410, false }, { 403, false },
        { 500, false }, { 503, false }, { 302, false } /* no Location */, { 304, false },
    };

    json list = json::object();
    for (const auto& [status, used] : cases)
    {
        const auto path = "/" + std::to_string (status);
        server.serve (path, wavAnswer (status));
        // The id is the status itself, so each log line can be checked for "HTTP <id>".
        list[std::to_string (status)] = { { "url", server.url (path).toStdString() } };
    }

    const auto fetched = fetchLogged (list);
    for (const auto& [status, used] : cases)
    {
        const auto id = std::to_string (status);
        SCOPED_TRACE (id);
        EXPECT_EQ (fetched.sources.items.count (id), used ? 1u : 0u);
        if (used)
            continue;

        // Logged by its status, never as a decoding problem of the body.
        const auto line = fetched.lineFor (id);
        // The line must give the status and must not mention "RIFF", which only a body-decoding
        // failure would report.
        EXPECT_NE (line.find ("HTTP " + id), std::string::npos) << line;
        EXPECT_EQ (line.find ("RIFF"), std::string::npos) << line;
    }
    // The 200 body has the 3 frames that wavAnswer makes by default.
    EXPECT_EQ (fetched.sources.getSource ("200")->buffer.getNumSamples(), 3);
}

// refuseRedirect returns an empty string to follow and a reason to refuse. Schemes compare
// case-insensitively (HTTPS → Http is refused), and file, ftp and schemeless targets are refused
// whatever the starting scheme.
TEST (Fetch, RedirectPolicyNeverDowngradesFromHttps)
{
    const struct
    {
        const char* from;
        const char* to;
        bool followed;
    } cases[] = {
        { "http://a.test/x.wav", "http://b.test/y.wav", true },
        { "https://a.test/x.wav", "https://b.test/y.wav", true },
        { "http://a.test/x.wav", "https://b.test/y.wav", true },
        { "https://a.test/x.wav", "http://a.test/x.wav", false },
        { "HTTPS://a.test/x.wav", "Http://a.test/x.wav", false },
        { "https://a.test/x.wav", "file:///etc/passwd", false },
        { "http://a.test/x.wav", "ftp://a.test/x.wav", false },
        { "http://a.test/x.wav", "a.test/no-scheme.wav", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (refuseRedirect (c.from, c.to).isEmpty(), c.followed) << c.from << " -> " << c.to;
}

TEST (Fetch, OverTlsARedirectMayStayOrGoUpButNeverDownToHttp)
{
    // A real TLS server (python's, with a certificate made for this run) and a plain one.
    HttpServer plain;
    plain.serve ("/ok.wav", makeWav ({ { 0.5f, 0.5f } }, 48000, WavEncoding::int16));
    TR::Testing::TempDir dir;
    const auto wavFile = dir / "served.wav";
    const auto wav = makeWav ({ { 0.25f, 0.25f, 0.25f } }, 48000, WavEncoding::int16);
    ASSERT_TRUE (wavFile.replaceWithData (wav.getData(), wav.getSize()));
    // The child is given the temp folder and the WAV file to serve; it prints named values that
    // next() reads in order, certificate first, then port.
    TR::Audio::Test::ChildProcess tls ({ "/usr/bin/env", "python3", TAVRI_SOURCE_DIR "/testing/tls_server.py",
                                         dir.get().getFullPathName().toStdString(), wavFile.getFullPathName().toStdString() });
    FetchOptions options;
    // Lets the client trust the certificate the child made for this run.
    options.extraCertificates = tls.next ("certificate");
    const auto port = tls.next ("port");
    // An empty port means the server never started; tls.seen holds what it printed.
    ASSERT_TRUE (port.isNotEmpty()) << tls.seen;
    const auto https = [&] (const juce::String& path) { return "https://127.0.0.1:" + port + path; };
    // A path on the TLS server that redirects to `to`, with `to` escaped as a query value.
    const auto via = [&] (const juce::String& to) { return https ("/redirect?to=" + juce::URL::addEscapeChars (to, true)); };
    // A plain-http start redirected up to https, which must be followed.
    plain.serve ("/up", redirectTo (https ("/wav").toStdString()));

    const auto fetched = fetchLogged (json { { "secure", { { "url", https ("/wav").toStdString() } } },
                                             { "same", { { "url", via (https ("/wav")).toStdString() } } },
                                             { "up", { { "url", plain.url ("/up").toStdString() } } },
                                             { "down", { { "url", via (plain.url ("/ok.wav")).toStdString() } } } },
                                      options);

    // All three end at the TLS server's 3-frame file, directly or through one redirect.
    for (const auto* id : { "secure", "same", "up" })
    {
        ASSERT_EQ (fetched.sources.items.count (id), 1u) << id << "\n" << fetched.log;
        EXPECT_EQ (fetched.sources.getSource (id)->buffer.getNumSamples(), 3) << id;
    }
    EXPECT_EQ (fetched.sources.items.count ("down"), 0u);
    EXPECT_NE (fetched.lineFor ("down").find ("redirected from https to plain http"), std::string::npos);
    // The downgrade is refused before the plain server is contacted at all.
    EXPECT_EQ (plain.requestsFor ("/ok.wav"), 0); // not even asked
    // end() gives the child's exit status.
    EXPECT_EQ (tls.end(), 0);
}

// /hopN redirects to /hop(N+1), and /hop6 redirects to /ok. From /hop2 that is 2→3→4→5→6→ok, five
// redirects, which are followed; from /hop1 it is six, which are refused.
TEST (Fetch, RedirectsOverHttpAreFollowedFiveTimesAndEachStepChecked)
{
    HttpServer server;
    server.serve ("/ok", wavAnswer (200, 4));
    server.serve ("/gone", wavAnswer (404));

    // A chain of exactly five redirects is followed; one of six is not.
    for (int i = 1; i <= 6; ++i)
        server.serve ("/hop" + std::to_string (i), redirectTo (i == 6 ? "/ok" : "/hop" + std::to_string (i + 1)));
    // A relative Location is resolved against the server, and the target's own status is then
    // checked.
    server.serve ("/to-gone", redirectTo ("/gone"));
    server.serve ("/to-file", redirectTo ("file:///etc/hostname"));
    server.serve ("/absolute", redirectTo (server.url ("/ok").toStdString()));

    const auto fetched = fetchLogged (json { { "five", { { "url", server.url ("/hop2").toStdString() } } },
                                             { "six", { { "url", server.url ("/hop1").toStdString() } } },
                                             { "absolute", { { "url", server.url ("/absolute").toStdString() } } },
                                             { "gone", { { "url", server.url ("/to-gone").toStdString() } } },
                                             { "file", { { "url", server.url ("/to-file").toStdString() } } } });

    ASSERT_EQ (fetched.sources.items.count ("five"), 1u);
    EXPECT_EQ (fetched.sources.getSource ("five")->buffer.getNumSamples(), 4);
    EXPECT_EQ (fetched.sources.items.count ("absolute"), 1u);
    // Only "five" and "absolute" succeed; a redirect to a 404 or to a file URL yields no source.
    EXPECT_EQ (fetched.sources.items.size(), 2u);

    EXPECT_NE (fetched.lineFor ("six").find ("redirected more than 5 times"), std::string::npos);
    EXPECT_NE (fetched.lineFor ("gone").find ("HTTP 404"), std::string::npos);
    EXPECT_NE (fetched.lineFor ("file").find ("not http or https"), std::string::npos);
    // The refused chain is not retried.
    EXPECT_EQ (server.requestsFor ("/hop1"), 1);
}

TEST (Fetch, EveryFailureIsOneLineWithItsCause)
{
    HttpServer server;
    // A 200-style HTML page whose body is not audio at all.
    HttpServer::Response html;
    html.contentType = "text/html";
    html.body = "<!doctype html><html>login</html>";
    server.serve ("/html", html);

    // 4000 int16 frames are 8000 bytes of samples, above the 4000-byte maxBytes.
    auto big = wavAnswer (200, 4000);
    server.serve ("/big", big);

    auto stall = wavAnswer (200, 1000);
    // Sends part of the body and then stops, so only the no-progress timer ends it.
    stall.stallAfter = 50;
    server.serve ("/stall", stall);

    auto slow = wavAnswer (200);
    slow.delayMs = 60000; // still waiting for its headers when the call gives up
    server.serve ("/slow", slow);

    // A no-progress limit of 500 ms fails "stall" well before the 2500 ms overall wait.
    FetchOptions options;
    options.maxBytes = 4000;
    options.noProgressTimeoutMs = 500;
    options.waitTimeoutMs = 2500;

    // Ids and URLs from a page may hold anything; the log stays one line each.
    json list = { { "format", { { "url", server.url ("/html").toStdString() } } },
                  { "size", { { "url", server.url ("/big").toStdString() } } },
                  { "stall", { { "url", server.url ("/stall").toStdString() } } },
                  { "refused", { { "url", "http://127.0.0.1:1/x.wav" } } },
                  { "no-url", { { "href", "x" } } },
                  { "line\nbreak", { { "url", server.url ("/html\n").toStdString() } } } };

    const auto fetched = fetchLogged (list, options);
    EXPECT_TRUE (fetched.sources.items.empty());
    // The id's newline is logged escaped as \x0a, and the URL's trailing "\n" still leaves the
    // line whole. Port 1 on localhost is expected to refuse the connection, and the "no-url" entry
    // has no "url" key at all.
    const std::pair<const char*, const char*> causes[] = {
        { "format", "RIFF" }, { "size", "over the cap" }, { "stall", "nothing arrived for 500 ms" },
        { "refused", "connection failed" }, { "no-url", "no \"url\"" }, { "line\\x0abreak", "from http://127.0.0.1:" },
    };
    for (const auto& [id, cause] : causes)
        EXPECT_NE (fetched.lineFor (id).find (cause), std::string::npos) << id << ": " << fetched.lineFor (id);

    // One line per source, nothing else.
    EXPECT_EQ (std::count (fetched.log.begin(), fetched.log.end(), '\n'), (long) std::size (causes)) << fetched.log;

    // A fetch the overall wait cuts off says so too, once.
    options.noProgressTimeoutMs = 60000;
    // With a 300 ms wait and /slow holding back its headers for 60 s, the overall wait cuts the
    // fetch off and reports the wait period as the no-progress time.
    options.waitTimeoutMs = 300;
    const auto cut = fetchLogged (json { { "wait", { { "url", server.url ("/slow").toStdString() } } } }, options);
    EXPECT_TRUE (cut.sources.items.empty());
    EXPECT_NE (cut.lineFor ("wait").find ("made no progress for 300 ms"), std::string::npos);
    EXPECT_EQ (std::count (cut.log.begin(), cut.log.end(), '\n'), 1) << cut.log;
}

// steady is 2<<20 int16 frames, 4 MiB, sent as four 1 MiB pieces 250 ms apart, so it spans several
// 400 ms waits yet moves in each. trickle sends 100 bytes every 50 ms, about 2 KB/s, and is
// dropped as making no progress.
TEST (Fetch, TheWaitLastsWhileTheDownloadsMoveOn)
{
    // A source that takes several wait periods to arrive, a MiB at a time,
    // and one that trickles along too slowly to count as moving at all.
    HttpServer server;
    auto steady = wavAnswer (200, 2 << 20); // 4 MiB
    steady.pieceBytes = 1 << 20;
    steady.pieceDelayMs = 250;
    server.serve ("/steady", steady);
    auto trickle = wavAnswer (200, 1 << 16);
    trickle.pieceBytes = 100;
    trickle.pieceDelayMs = 50;
    server.serve ("/trickle", trickle);

    FetchOptions options;
    options.waitTimeoutMs = 400;
    options.noProgressTimeoutMs = 60000;

    const auto started = juce::Time::getMillisecondCounter();
    const auto fetched = fetchLogged (json { { "steady", { { "url", server.url ("/steady").toStdString() } } },
                                             { "trickle", { { "url", server.url ("/trickle").toStdString() } } } },
                                      options);
    // At least 750 ms shows that the wait ran past one 400 ms period while steady was still
    // arriving.
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 750u); // longer than the wait period
    EXPECT_EQ (fetched.sources.items.count ("steady"), 1u) << fetched.log;
    EXPECT_EQ (fetched.sources.items.count ("trickle"), 0u);
    EXPECT_NE (fetched.lineFor ("trickle").find ("made no progress for 400 ms"), std::string::npos) << fetched.log;
}
TEST (Fetch, ClosingTheStateEndsAWaitingDownloadAtOnce)
{
    HttpServer server;
    auto silent = wavAnswer (200);
    silent.delayMs = 60000; // the headers never come while the test runs
    server.serve ("/silent", silent);

    for (const bool beforeItStarts : { false, true })
    {
        SCOPED_TRACE (beforeItStarts ? "closed before the download" : "closed while it waits");
        // Each pass gets its own state, memory and target, so a closed state never carries over
        // into the next case.
        FetchState state;
        BodyMemory memory;
        TR::Testing::TempDir dir;
        DownloadTarget target { dir / "body", memory };
        FetchOptions options;
        options.noProgressTimeoutMs = 60000;
        // In the second pass download starts with an already closed state.
        if (beforeItStarts)
            state.close();

        juce::String problem;
        bool ok = true;
        // The abort callback always answers false, so only state.close() can end the download
        // early.
        std::thread downloader ([&] {
            ok = download (juce::URL (server.url ("/silent")), target, options, state, [] { return false; }, problem);
        });
        if (! beforeItStarts)
        {
            // Waits up to about 5 s for the server to see the request, so that close lands while
            // download waits for headers.
            for (int i = 0; i < 5000 && server.requestsFor ("/silent") < 1; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            ASSERT_EQ (server.requestsFor ("/silent"), 1);
        }

        const auto closed = juce::Time::getMillisecondCounter();
        // In the pre-closed pass this is a second close.
        state.close();
        downloader.join();
        EXPECT_FALSE (ok);
        EXPECT_EQ (problem, "the fetch was abandoned");
        EXPECT_LT (juce::Time::getMillisecondCounter() - closed, 5000u); // not the 60 s of the server or the stall limit
        // An abandoned download leaves no body file behind.
        EXPECT_FALSE (target.file.exists());
    }
}
} // namespace
