/*
 * Serves WAV bodies and error responses from a local HttpServer, lists their URLs in JSON, runs
 * parseSources over the list, and checks which ids get a Source and what audio comes back. Bodies
 * are built here as 24-bit PCM with an odd chunk, or as RF64, BW64 and 64-bit float forms by the
 * SixtyFourBitWav helpers. Stored files are compared byte for byte with what decodeUntrustedWav
 * followed by writeWavFile gives, or decoded and compared sample by sample. Passing an earlier
 * Sources map back into parseSources lets the tests count requests and follow shared ownership of
 * the temporary files.
 */
#include "SixtyFourBitWav.h"
#include "TestSources.h"
#include "tavri_audio/fetch/ParseSources.h"
#include "tavri_audio/model/Limits.h"
#include "tavri_audio/wav/PackedWavFile.h"
#include "tavri_audio/wav/UntrustedWav.h"
#include "tavri_audio/wav/WavWriting.h"
#include "testing/Fixtures.h"
#include "testing/HttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

namespace
{
using namespace TR::Audio;
using TR::Testing::HttpServer;
using TR::Testing::makeWav;
using TR::Testing::WavEncoding;

// Builds a JSON object mapping each id to {"url": url}, the shape parseSources reads; a repeated
// id overwrites the earlier entry.
json listOf (std::initializer_list<std::pair<const char*, juce::String>> entries)
{
    json j = json::object();
    for (const auto& [id, url] : entries)
        j[id] = { { "url", url.toStdString() } };
    return j;
}

// Each of the four responses is held back 300 ms, so fetching them one after another would take at
// least 1200 ms.
TEST (Sources, FetchesInParallelAndDecodesWhatWasServed)
{
    HttpServer server;
    const std::vector<float> left { 0.5f, -0.25f, 0.125f, 0.0f }, right { -0.5f, 0.25f, 1.0f, -1.0f };
    for (const auto* path : { "/a.wav", "/b.wav", "/c.wav", "/d.wav" })
    {
        HttpServer::Response r;
        r.body = makeWav ({ left, right }, 44100, WavEncoding::int16).toString().toStdString();
        const auto bytes = makeWav ({ left, right }, 44100, WavEncoding::int16);
        // Replaces the body with the raw bytes, so the zero bytes inside the WAV header are kept.
        r.body.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
        r.delayMs = 300;
        server.serve (path, r);
    }

    const auto started = juce::Time::getMillisecondCounter();
    const auto sources = parseSources (listOf ({ { "a", server.url ("/a.wav") }, { "b", server.url ("/b.wav") },
                                                 { "c", server.url ("/c.wav") }, { "d", server.url ("/d.wav") } }),
                                       Sources {});
    const auto elapsed = juce::Time::getMillisecondCounter() - started;

    ASSERT_EQ (sources.items.size(), 4u);
    // The timing checks need at least two CPUs; with one, the fetches may run one at a time.
    if (juce::SystemStats::getNumCpus() >= 2)
    {
        EXPECT_GE (server.mostAtOnce(), 2);
        // 4 × 300 ms is the lower bound for a serial fetch, so staying under it shows the delays
        // overlapped.
        EXPECT_LT (elapsed, 4u * 300u);
    }

    const auto& source = sources.items.at ("c");
    EXPECT_EQ (source->url, server.url ("/c.wav"));
    EXPECT_TRUE (source->file.getFile().hasFileExtension (".wav"));

    // Stored as 24-bit: the 16-bit values come back exactly.
    const auto audio = sources.getSource ("c");
    ASSERT_NE (audio, nullptr);
    EXPECT_EQ (audio->sampleRate, 44100.0);
    EXPECT_EQ (audio->bitDepth, 24);
    ASSERT_EQ (audio->buffer.getNumChannels(), 2);
    ASSERT_EQ (audio->buffer.getNumSamples(), 4);
    for (int i = 0; i < 4; ++i)
    {
        // The tolerance is one 24-bit step, 1 / 2^23.
        EXPECT_NEAR (audio->buffer.getSample (0, i), left[(size_t) i], 1.0 / 8388608.0);
        // The int16 encoding cannot hold +1.0, so that sample is expected back as its largest
        // value, 32767/32768.
        EXPECT_NEAR (audio->buffer.getSample (1, i), right[(size_t) i] == 1.0f ? 32767.0f / 32768.0f : right[(size_t) i], 1.0 / 8388608.0);
    }
}

/** A 24-bit PCM body with a chunk of odd size before its fmt chunk, its
    samples walking through the loudest, quietest and sign-edge values. */
/** Edge values, then random ones; or, with everyValue, each of the 2^24
    values once, in a scrambled order (frames * channels must be 2^24). */
juce::MemoryBlock make24BitBody (int channels, int frames, bool everyValue = false)
{
    // 0x7fffff and -0x800000 are the 24-bit extremes; the others sit at the sign and quarter-scale
    // edges.
    const int edges[] = { 0, 1, -1, 0x3fffff, 0x400000, 0x400001, 0x400002, 0x7fffff, -0x800000, -0x400000, -0x400001, 0x123456 };
    // A fixed seed keeps the random samples the same on every run.
    juce::Random random (7);
    juce::MemoryOutputStream data;
    data.preallocate ((size_t) frames * (size_t) channels * 3);
    for (int i = 0; i < frames * channels; ++i)
    {
        // Because the multiplier is odd, multiplying by it modulo 2^24 is a bijection, so i from 0
        // to 2^24 − 1 visits each 24-bit pattern once; subtracting 2^23 moves it into the signed
        // range.
        const auto v = everyValue ? (int) (((unsigned) i * 0x9e3779u) & 0xffffffu) - (1 << 23)
                       : i < (int) std::size (edges) ? edges[i]
                                                     : random.nextInt (1 << 24) - (1 << 23);
        // Little-endian, low byte first; masking a negative v takes its two's-complement bytes.
        data.writeByte ((char) (v & 0xff));
        data.writeByte ((char) ((v >> 8) & 0xff));
        data.writeByte ((char) ((v >> 16) & 0xff));
    }

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // 4 for "WAVE", 12 for the LIST chunk (8-byte header, 3 bytes, 1 pad byte), 24 for fmt (header
    // plus 16), and 8 for the data header.
    out.writeInt ((int) (4 + 12 + 24 + 8 + data.getDataSize()));
    out.write ("WAVELIST", 8);
    // The declared size is 3, and the fourth byte written is the pad, so a parser must round odd
    // sizes up to reach fmt.
    out.writeInt (3);
    out.write ("abc\0", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (44100);
    out.writeInt (44100 * channels * 3);
    out.writeShort ((short) (channels * 3));
    out.writeShort (24);
    out.write ("data", 4);
    out.writeInt ((int) data.getDataSize());
    out << data.getMemoryBlock();
    return out.getMemoryBlock();
}

// The stored form must match, byte for byte, what decoding the body and writing it back out
// yields, whether or not the body was sent with its length.
TEST (Sources, TwentyFourBitBodiesAreStoredAsDecodingAndWritingThemWould)
{
    HttpServer server;
    TR::Testing::TempDir dir;

    // Odd mono data needs a pad byte; the stereo body spans many blocks and
    // holds every 24-bit value. A body sent without its length goes to a file
    // before it is stored, one with it stays in memory.
    for (const auto& [channels, frames, sendLength] : { std::tuple { 1, 1001, true }, std::tuple { 1, 1001, false },
                                                        std::tuple { 2, 1 << 23, true }, std::tuple { 2, 300001, false } })
    {
        // Only the 2^23-frame stereo case holds exactly 2^24 samples, as everyValue requires.
        const auto body = make24BitBody (channels, frames, frames == 1 << 23);
        const auto path = "/s" + std::to_string (channels) + (sendLength ? "" : "-unannounced") + ".wav";
        HttpServer::Response response;
        response.body.assign (static_cast<const char*> (body.getData()), body.getSize());
        response.sendLength = sendLength;
        server.serve (path, response);

        const auto sources = parseSources (listOf ({ { "s", server.url (path) } }), Sources {});
        ASSERT_EQ (sources.items.size(), 1u) << path;
        juce::MemoryBlock stored;
        ASSERT_TRUE (sources.items.at ("s")->file.getFile().loadFileAsData (stored));

        juce::String problem;
        const auto decoded = decodeUntrustedWav (std::make_unique<juce::MemoryInputStream> (body, false), problem);
        ASSERT_EQ (decoded.buffer.getNumSamples(), frames) << problem;
        // Named by channel count, so a later case with the same channel count overwrites it before
        // reading it.
        const auto expectedFile = dir / ("expected" + juce::String (channels) + ".wav");
        writeWavFile (decoded, expectedFile);
        juce::MemoryBlock expected;
        ASSERT_TRUE (expectedFile.loadFileAsData (expected));

        EXPECT_EQ (stored.getSize(), expected.getSize()) << path;
        EXPECT_TRUE (stored == expected) << path;
    }
}

// A source is reused only when both its id and its exact URL match an entry in the map passed in.
TEST (Sources, ReusesCachedSourcesByIdAndExactURL)
{
    HttpServer server;
    server.serve ("/x.wav", makeWav ({ { 0.5f, 0.5f } }, 48000, WavEncoding::int24));
    server.serve ("/X.wav", makeWav ({ { 0.25f } }, 48000, WavEncoding::int24));

    const auto first = parseSources (listOf ({ { "a", server.url ("/x.wav") } }), Sources {});
    ASSERT_EQ (first.items.size(), 1u);
    EXPECT_EQ (server.requestsFor ("/x.wav"), 1);

    // Passing first as the earlier map gives back the very same shared item without a new request.
    const auto again = parseSources (listOf ({ { "a", server.url ("/x.wav") } }), first);
    EXPECT_EQ (again.items.at ("a"), first.items.at ("a"));
    EXPECT_EQ (server.requestsFor ("/x.wav"), 1);

    // Another id, or the same id with a URL differing only in case, is fetched anew.
    const auto changed = parseSources (listOf ({ { "a", server.url ("/X.wav") }, { "b", server.url ("/x.wav") } }), first);
    EXPECT_NE (changed.items.at ("a"), first.items.at ("a"));
    EXPECT_NE (changed.items.at ("b"), first.items.at ("a"));
    EXPECT_EQ (server.requestsFor ("/X.wav"), 1);
    EXPECT_EQ (server.requestsFor ("/x.wav"), 2);
    EXPECT_EQ (changed.getSource ("a")->buffer.getNumSamples(), 1);

    // The temporary file lives exactly as long as some map holds the source.
    const auto file = first.items.at ("a")->file.getFile();
    {
        // The copy shares first's items, so destroying it must not remove the file while first
        // still holds it.
        auto copy = std::make_unique<Sources> (first);
        EXPECT_TRUE (file.existsAsFile());
    }
    EXPECT_TRUE (file.existsAsFile());
}

// Once the only map holding the source is destroyed, its temporary file is gone.
TEST (Sources, TemporaryFileGoesWithTheLastMap)
{
    juce::File file;
    {
        Sources map;
        map.items["a"] = TR::Audio::Test::makeSource ({ { 0.1f } });
        file = map.items["a"]->file.getFile();
        EXPECT_TRUE (file.existsAsFile());
    }
    EXPECT_FALSE (file.exists());
}

TEST (Sources, BodiesThatAreNotUsableWavLeaveNoSource)
{
    HttpServer server;
    HttpServer::Response notFound;
    notFound.status = 404;
    notFound.contentType = "text/html";
    notFound.body = "<html>gone</html>";
    server.serve ("/404", notFound);

    HttpServer::Response html;
    html.contentType = "text/html";
    html.body = "<!doctype html><html><body>login</body></html>";
    server.serve ("/html", html);
    server.serve ("/empty-body", HttpServer::Response {});
    server.serve ("/zero-samples", makeWav ({ std::vector<float> {} }, 48000, WavEncoding::int16));

    auto truncated = makeWav ({ std::vector<float> (1000, 0.5f) }, 48000, WavEncoding::int16);
    HttpServer::Response cut;
    // Only the 44-byte header is sent, though it declares 1000 samples.
    cut.body.assign (static_cast<const char*> (truncated.getData()), 44); // header, no frames
    server.serve ("/header-only", cut);
    server.serve ("/ok", makeWav ({ { 0.5f } }, 48000, WavEncoding::int16));

    json list = listOf ({ { "404", server.url ("/404") }, { "html", server.url ("/html") },
                          { "empty", server.url ("/empty-body") }, { "zero", server.url ("/zero-samples") },
                          { "cut", server.url ("/header-only") }, { "refused", "http://127.0.0.1:1/nothing.wav" },
                          { "blank", "" }, { "ok", server.url ("/ok") } });
    // An entry without a "url" key is skipped; the request count for /ok below shows it caused no
    // fetch.
    list["no-url"] = { { "href", server.url ("/ok").toStdString() } };
    list["not-object"] = 5;

    const auto sources = parseSources (list, Sources {});
    ASSERT_EQ (sources.items.size(), 1u);
    EXPECT_EQ (sources.items.begin()->first, "ok");
    EXPECT_EQ (server.requestsFor ("/ok"), 1); // "no-url" fetched nothing

    EXPECT_EQ (sources.getSource ("404"), nullptr);
    // A null JSON value and an empty array both give an empty map instead of failing.
    EXPECT_TRUE (parseSources (json(), Sources {}).items.empty());
    EXPECT_TRUE (parseSources (json::array(), Sources {}).items.empty());
}

// A relative redirect within the server is followed; a redirect to a file: URL and a redirect to
// itself both leave no source.
TEST (Sources, RedirectsAreFollowedOnlyToTheWeb)
{
    HttpServer server;
    TR::Testing::TempDir dir;
    const auto local = dir / "local.wav";
    TR::Testing::writeWav (local, { { 0.25f, 0.25f } }, 48000, WavEncoding::int16);
    server.serve ("/ok", makeWav ({ { 0.5f, 0.5f, 0.5f } }, 48000, WavEncoding::int16));

    const auto redirect = [&] (const std::string& path, const std::string& to) {
        HttpServer::Response r;
        r.status = 302;
        r.contentType = "text/plain";
        r.location = to;
        server.serve (path, r);
    };
    redirect ("/moved", "/ok");
    // The local file is a valid WAV, so the "file" id would appear if this redirect were followed.
    redirect ("/to-file", "file://" + local.getFullPathName().toStdString());
    redirect ("/loop", "/loop");

    const auto sources = parseSources (listOf ({ { "moved", server.url ("/moved") }, { "file", server.url ("/to-file") },
                                                 { "loop", server.url ("/loop") } }),
                                       Sources {});
    ASSERT_EQ (sources.items.size(), 1u);
    ASSERT_EQ (sources.items.count ("moved"), 1u);
    EXPECT_EQ (sources.getSource ("moved")->buffer.getNumSamples(), 3);
    // The self-redirect is requested a bounded number of times, six at most.
    EXPECT_LE (server.requestsFor ("/loop"), 6); // given up after a few rounds
}

TEST (Sources, ArraysAreKeyedByIndexAndNonStringURLsThrow)
{
    HttpServer server;
    server.serve ("/ok", makeWav ({ { 0.5f } }, 48000, WavEncoding::int16));

    // The first entry's path is not served, so only index 1 yields a source.
    json list = json::array ({ { { "url", server.url ("/nope").toStdString() } }, { { "url", server.url ("/ok").toStdString() } } });
    const auto sources = parseSources (list, Sources {});
    ASSERT_EQ (sources.items.size(), 1u);
    // Array entries are keyed by their index as a string.
    EXPECT_EQ (sources.items.begin()->first, "1");

    try
    {
        // A non-string url makes nlohmann json throw type_error 302, and the whole parseSources
        // call throws instead of skipping that entry.
        parseSources (json { { "a", { { "url", server.url ("/ok").toStdString() } } }, { "b", { { "url", 7 } } } }, Sources {});
        ADD_FAILURE() << "no exception";
    }
    catch (const json::type_error& e)
    {
        EXPECT_EQ (e.id, 302);
        EXPECT_STREQ (e.what(), "[json.exception.type_error.302] type must be string, but is number");
    }
}

// The 24-bit integer stored form holds at most full scale, so 1.5 and -2.0 come back as 1.0 and
// -1.0.
TEST (Sources, FloatSourcesAreClippedByTheStoredForm)
{
    HttpServer server;
    server.serve ("/f", makeWav ({ { 1.5f, -2.0f, 0.25f } }, 48000, WavEncoding::float32));

    const auto sources = parseSources (listOf ({ { "f", server.url ("/f") } }), Sources {});
    const auto audio = sources.getSource ("f");
    ASSERT_NE (audio, nullptr);
    ASSERT_EQ (audio->buffer.getNumSamples(), 3);
    EXPECT_NEAR (audio->buffer.getSample (0, 0), 1.0f, 1.0e-6);
    EXPECT_NEAR (audio->buffer.getSample (0, 1), -1.0f, 1.0e-6);
    EXPECT_NEAR (audio->buffer.getSample (0, 2), 0.25f, 1.0e-6);
}

TEST (Sources, EveryContainerAndSampleFormatIsStoredSampleExact)
{
    // Fetched for real, stored, and decoded from the stored file: each comes
    // back as the test's own samples, to the stored form's 24 bits (64-bit
    // float clipped at full scale by it, as 32-bit float is).
    using namespace TR::Audio::Test;
    const int frames = 300001; // several blocks, and an odd count
    std::vector<std::vector<float>> three (3, std::vector<float> ((size_t) frames));
    std::vector<std::vector<double>> wide (2, std::vector<double> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
        for (int k = 0; k < 3; ++k)
        {
            // Multiples of 1/32 from -1 to 31/32, exact in 16-bit; for example i = 1, k = 0 gives
            // (7 − 32) / 32 = -25/32.
            three[(size_t) k][(size_t) i] = (float) (((i * 7 + k * 3) % 64) - 32) / 32.0f;
            if (k < 2)
                wide[(size_t) k][(size_t) i] = (i % 5 == 4 ? 1.5 : ((i * 13 + k) % 200 - 100) / 128.0) * (k == 0 ? 1 : -1);
        }
    // one and two are leading channels of three, so the expected values for every non-wide case
    // come from three.
    const std::vector<std::vector<float>> two (three.begin(), three.begin() + 2), one (three.begin(), three.begin() + 1);

    struct Case
    {
        const char* what;
        juce::MemoryBlock body;
        bool sendLength;
    };
    // Bodies alternate between being sent with and without their length; the streamed layouts
    // leave the ds64 sizes at 0.
    const std::vector<Case> cases {
        { "RF64 16-bit stereo", toSixtyFourBit (makeWav (two, 48000, WavEncoding::int16)), true },
        { "BW64 24-bit stereo", toSixtyFourBit (makeWav (two, 48000, WavEncoding::int24), { "BW64" }), false },
        { "RF64 24-bit mono, streamed", toSixtyFourBit (makeWav (one, 48000, WavEncoding::int24), { "RF64", true }), true },
        { "BW64 float, three channels, streamed", toSixtyFourBit (makeWav (three, 48000, WavEncoding::float32), { "BW64", true }), false },
        { "64-bit float", makeFloat64Wav (wide, 48000, false), true },
        { "RF64 extensible 64-bit float", toSixtyFourBit (makeFloat64Wav (wide, 48000, true)), false },
    };

    HttpServer server;
    json list = json::object();
    for (size_t n = 0; n < cases.size(); ++n)
    {
        HttpServer::Response r;
        r.body.assign (static_cast<const char*> (cases[n].body.getData()), cases[n].body.getSize());
        r.sendLength = cases[n].sendLength;
        server.serve ("/" + std::to_string (n), r);
        list[std::to_string (n)] = { { "url", server.url ("/" + std::to_string (n)).toStdString() } };
    }
    const auto sources = parseSources (list, Sources {});

    for (size_t n = 0; n < cases.size(); ++n)
    {
        SCOPED_TRACE (cases[n].what);
        const auto audio = sources.getSource (juce::String ((int) n));
        ASSERT_NE (audio, nullptr);
        const auto isWide = juce::String (cases[n].what).contains ("64-bit float");
        // The channel count is taken from the case's description.
        const auto numChannels = isWide ? 2 : juce::String (cases[n].what).contains ("mono") ? 1 : juce::String (cases[n].what).contains ("three") ? 3 : 2;
        ASSERT_EQ (audio->buffer.getNumChannels(), numChannels);
        ASSERT_EQ (audio->buffer.getNumSamples(), frames);
        EXPECT_EQ (audio->bitDepth, 24);
        for (int k = 0; k < numChannels; ++k)
            for (int i = 0; i < frames; ++i)
            {
                // Wide values are expected clipped to ±1, as the 24-bit stored form holds them.
                const auto expected = isWide ? juce::jlimit (-1.0, 1.0, wide[(size_t) k][(size_t) i]) : (double) three[(size_t) k][(size_t) i];
                ASSERT_NEAR (audio->buffer.getSample (k, i), expected, 1.0 / 8388608.0) << k << " " << i;
            }
    }
}

TEST (Sources, StoredFilesInTheirSixtyFourBitFormAreReadInRanges)
{
    // Stored forms of more than 4 GiB are RF64 (the switch lowered here so
    // the files stay small or sparse): read in ranges by the renders, and
    // decoded whole while that fits in memory.
    const auto value = [] (std::int64_t frame, int channel) { return (float) ((frame * 5 + channel * 77) % 4096 - 2048) / 4096.0f; };
    // The second count is past Limits::maxSamples, so the file can still be read in ranges but
    // cannot be decoded whole.
    for (const std::int64_t frames : { std::int64_t { 1000 }, Limits::maxSamples + 5 })
    {
        SCOPED_TRACE (frames);
        Sources map;
        map.items["s"] = std::make_shared<Source> ("http://127.0.0.1/unused");
        const auto file = map.items["s"]->file.getFile();
        {
            // A largest RIFF size of 0 makes even the 1000-frame file RF64.
            PackedWavFile out (file, 2, 96000.0, frames, 0);
            ASSERT_TRUE (out.openedOk());
            // For the large count nothing is written, so the file holds only the header written
            // when out is destroyed.
            if (frames == 1000)
            {
                std::vector<float> left, right;
                for (int i = 0; i < 1000; ++i)
                {
                    left.push_back (value (i, 0));
                    right.push_back (value (i, 1));
                }
                const float* channels[] = { left.data(), right.data() };
                ASSERT_TRUE (out.write (channels, 1000));
                ASSERT_TRUE (out.finish());
            }
        }
        if (frames != 1000)
        {
            // Only the header and the last frames hold bytes; the rest is a hole (silence).
            std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) PackedWavFile::getFileSize (2, frames));
            juce::FileOutputStream tail (file);
            // 4 stereo frames × 2 channels × 3 bytes = 24 bytes before the end.
            ASSERT_TRUE (tail.setPosition (PackedWavFile::getFileSize (2, frames) - 6 * 4)); // stereo: no pad byte
            for (std::int64_t i = frames - 4; i < frames; ++i)
                for (int k = 0; k < 2; ++k)
                {
                    // value is a multiple of 1/4096, so scaling by 2^23 gives an integer and the
                    // read back below compares exactly.
                    const auto v = (int) std::lround (value (i, k) * 8388608.0f);
                    tail.writeByte ((char) (v & 0xff));
                    tail.writeByte ((char) ((v >> 8) & 0xff));
                    tail.writeByte ((char) ((v >> 16) & 0xff));
                }
        }

        juce::MemoryBlock head;
        ASSERT_TRUE (juce::FileInputStream (file).readIntoMemoryBlock (head, 4) == 4);
        EXPECT_EQ (head.toString(), "RF64");

        // Reads a range from the stored file without decoding all of it.
        const auto direct = map.openDirect ("s");
        ASSERT_NE (direct, nullptr);
        EXPECT_EQ (direct->getNumFrames(), frames);
        juce::AudioBuffer<float> got (2, 4);
        got.clear();
        // Adds the last four frames at gain 1 into the cleared buffer, so afterwards it holds
        // exactly the stored samples.
        ASSERT_TRUE (direct->addFrames (got.getArrayOfWritePointers(), 2, frames - 4, 4, 1.0f));
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ (got.getSample (k, i), value (frames - 4 + i, k)) << i << " " << k;

        // stdout is captured so the log line printed when a source is too large to decode can be
        // checked.
        testing::internal::CaptureStdout();
        const auto whole = map.getSource ("s");
        const auto log = testing::internal::GetCapturedStdout();
        ASSERT_NE (whole, nullptr);
        if (frames == 1000)
        {
            ASSERT_EQ (whole->buffer.getNumSamples(), 1000) << log;
            EXPECT_EQ (whole->buffer.getSample (1, 999), value (999, 1));
        }
        else
        {
            // The large source comes back non-null but empty, with the reason only in the log.
            EXPECT_EQ (whole->buffer.getNumSamples(), 0);
            EXPECT_NE (log.find ("beyond what can be decoded"), std::string::npos) << log;
        }
    }
}

TEST (Sources, GetSourceOfUnknownOrVanishedSources)
{
    // An unknown id gives nullptr.
    Sources map;
    EXPECT_EQ (map.getSource ("a"), nullptr);

    map.items["a"] = TR::Audio::Test::makeSource ({ { 0.1f } });
    map.items["a"]->file.getFile().deleteFile();
    // A known id whose file has vanished gives a non-null, empty audio object with a sample rate
    // of 0 and a bit depth of 32.
    const auto audio = map.getSource ("a");
    ASSERT_NE (audio, nullptr);
    EXPECT_EQ (audio->buffer.getNumChannels(), 0);
    EXPECT_EQ (audio->buffer.getNumSamples(), 0);
    EXPECT_EQ (audio->sampleRate, 0.0);
    EXPECT_EQ (audio->bitDepth, 32);
}

TEST (Sources, StalledAndOversizedDownloadsAreAbandoned)
{
    HttpServer server;
    const auto body = makeWav ({ std::vector<float> (5000, 0.5f) }, 48000, WavEncoding::int16);

    const auto small = makeWav ({ std::vector<float> (1500, 0.5f) }, 48000, WavEncoding::int16);
    HttpServer::Response stall;
    stall.body.assign (static_cast<const char*> (small.getData()), small.getSize());
    // The small body is larger than 100 bytes, so this response stops partway and must be
    // abandoned after noProgressTimeoutMs.
    stall.stallAfter = 100;
    server.serve ("/stall", stall);

    HttpServer::Response silent = stall;
    silent.stallAfter = 0;
    silent.delayMs = 60000; // never even sends its headers
    server.serve ("/silent", silent);

    server.serve ("/big", body);

    HttpServer::Response unannounced;
    unannounced.body.assign (static_cast<const char*> (body.getData()), body.getSize());
    unannounced.sendLength = false;
    server.serve ("/big-unannounced", unannounced);

    HttpServer::Response smallUnannounced = unannounced;
    smallUnannounced.body.assign (static_cast<const char*> (small.getData()), small.getSize());
    server.serve ("/small-unannounced", smallUnannounced);
    server.serve ("/ok", makeWav ({ { 0.5f } }, 48000, WavEncoding::int16));

    FetchOptions options;
    options.noProgressTimeoutMs = 1000;
    // 5000 16-bit samples are 10000 bytes of data, over the 4000-byte cap whether announced or
    // not; 1500 are 3000 bytes plus the header, under it.
    options.maxBytes = 4000;

    const auto started = juce::Time::getMillisecondCounter();
    const auto sources = parseSources (listOf ({ { "stall", server.url ("/stall") }, { "silent", server.url ("/silent") },
                                                 { "big", server.url ("/big") }, { "big2", server.url ("/big-unannounced") },
                                                 { "small", server.url ("/small-unannounced") }, { "ok", server.url ("/ok") } }),
                                       Sources {}, options);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;

    EXPECT_EQ (sources.items.size(), 2u);
    EXPECT_EQ (sources.items.count ("ok"), 1u);
    ASSERT_EQ (sources.items.count ("small"), 1u); // under the cap, length or not
    EXPECT_EQ (sources.getSource ("small")->buffer.getNumSamples(), 1500);
    // /silent would hold its headers for 60 s, so finishing well before that shows the no-progress
    // timeout ended it.
    EXPECT_LT (elapsed, 15000u);
}

TEST (Sources, TheOverallWaitCancelsFetchesStillRunning)
{
    HttpServer server;
    const auto body = makeWav ({ std::vector<float> (5000, 0.5f) }, 48000, WavEncoding::int16);
    HttpServer::Response stall;
    stall.body.assign (static_cast<const char*> (body.getData()), body.getSize());
    stall.stallAfter = 100;
    server.serve ("/stall", stall);

    HttpServer::Response silent = stall;
    silent.stallAfter = 0;
    silent.delayMs = 60000; // still waiting for its headers when the wait ends
    server.serve ("/silent", silent);

    FetchOptions options;
    // Only the 300 ms overall wait can end these fetches, since the no-progress timeout is 60 s.
    options.waitTimeoutMs = 300;
    options.noProgressTimeoutMs = 60000;

    const auto started = juce::Time::getMillisecondCounter();
    const auto sources = parseSources (listOf ({ { "a", server.url ("/stall") }, { "b", server.url ("/silent") } }),
                                       Sources {}, options);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;

    EXPECT_TRUE (sources.items.empty());
    // Both fetches were cancelled long before the stalled or silent responses could finish.
    EXPECT_LT (elapsed, 5000u);
}
} // namespace
