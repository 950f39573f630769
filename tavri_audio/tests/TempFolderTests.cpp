#include "ChildProcess.h"
#include "tavri_audio/cache/TempFolder.h"
#include "tavri_audio/fetch/ParseSources.h"
#include "testing/Fixtures.h"
#include "testing/HttpServer.h"
#include "testing/SmallDisk.h"
#include "testing/Wav.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace
{
using namespace TR::Audio;
using TR::Testing::HttpServer;
using TR::Testing::makeWav;
using TR::Testing::WavEncoding;

int modeOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

/** The holder helper as a real second process with its own temporary
    folder under `tmp`. */
struct Holder : TR::Audio::Test::ChildProcess
{
    Holder (const juce::File& tmp, const juce::String& url)
        : ChildProcess ({ TAVRI_TEMP_FOLDER_HOLDER, url.toStdString() }, { "TMPDIR=" + tmp.getFullPathName().toStdString() })
    {
    }
};

TEST (TempFolder, FolderIsPrivateAndFilesAreThisAccountsOnly)
{
    HttpServer server;
    server.serve ("/announced", makeWav ({ { 0.5f, 0.25f } }, 48000, WavEncoding::int16));
    HttpServer::Response unannounced;
    const auto body = makeWav ({ std::vector<float> (2000, 0.5f) }, 48000, WavEncoding::int16);
    unannounced.body.assign (static_cast<const char*> (body.getData()), body.getSize());
    unannounced.sendLength = false; // goes through a body file first
    server.serve ("/unannounced", unannounced);
    auto stalled = unannounced;
    stalled.stallAfter = 100; // its body file stays open while we look
    server.serve ("/stalled", stalled);

    const auto folder = TempFolder::get();
    ASSERT_TRUE (folder.isDirectory());
    EXPECT_EQ (modeOf (folder), 0700);
    EXPECT_TRUE (folder.getFileName().startsWith ("tavri-run-" + juce::String ((int) ::getuid()) + "-"));
    EXPECT_EQ (folder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));

    const auto sources = parseSources (json { { "a", { { "url", server.url ("/announced").toStdString() } } },
                                              { "u", { { "url", server.url ("/unannounced").toStdString() } } } },
                                       Sources {});
    ASSERT_EQ (sources.items.size(), 2u);
    for (const auto& [id, source] : sources.items)
    {
        EXPECT_EQ (source->file.getFile().getParentDirectory(), folder) << id;
        EXPECT_EQ (modeOf (source->file.getFile()), 0600) << id;
    }

    // A body on its way to disk: looked at while its server stalls.
    FetchOptions options;
    options.waitTimeoutMs = 1500;
    int bodyMode = -1;
    std::thread watcher ([&] {
        for (int i = 0; i < 1400 && bodyMode < 0; ++i, std::this_thread::sleep_for (std::chrono::milliseconds (1)))
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
                if (! f.hasFileExtension (".wav"))
                    bodyMode = modeOf (f);
    });
    testing::internal::CaptureStdout();
    parseSources (json { { "s", { { "url", server.url ("/stalled").toStdString() } } } }, Sources {}, options);
    testing::internal::GetCapturedStdout();
    watcher.join();
    EXPECT_EQ (bodyMode, 0600);

    // Only the two stored sources are left, and they go with their map.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST (TempFolder, AKilledRunsFolderGoesAtTheNextStartWhileALiveOnesStays)
{
    HttpServer server;
    server.serve ("/s.wav", makeWav ({ { 0.5f, 0.25f } }, 48000, WavEncoding::int24));
    TR::Testing::TempDir tmp;

    // Bait with the folders' own name: a link to someone's files, never followed.
    const auto elsewhere = tmp / "elsewhere";
    ASSERT_TRUE (elsewhere.getChildFile ("keep.wav").create());
    const auto bait = tmp / ("tavri-run-" + juce::String ((int) ::getuid()) + "-bait");
    ASSERT_TRUE (elsewhere.createSymbolicLink (bait, false));

    Holder killed (tmp.get(), server.url ("/s.wav")), live (tmp.get(), server.url ("/s.wav"));
    const juce::File killedFolder (killed.next ("folder")), liveFolder (live.next ("folder"));
    const juce::File killedSource (killed.next ("source")), liveSource (live.next ("source"));
    ASSERT_TRUE (killedSource.existsAsFile()) << killed.seen;
    ASSERT_TRUE (liveSource.existsAsFile()) << live.seen;
    EXPECT_EQ (killedFolder.getParentDirectory(), tmp.get());
    EXPECT_NE (killedFolder, liveFolder);
    EXPECT_EQ (modeOf (liveFolder), 0700);
    EXPECT_EQ (modeOf (liveSource), 0600);

    // What the crash handler's SIGKILL leaves: the folder and its source.
    ASSERT_TRUE (WIFSIGNALED (killed.kill (SIGKILL)));
    EXPECT_TRUE (killedSource.existsAsFile());

    // The next start clears it up, and only it.
    Holder next (tmp.get(), server.url ("/s.wav"));
    const juce::File nextFolder (next.next ("folder"));
    EXPECT_TRUE (next.seen.contains ("removed " + killedFolder.getFullPathName())) << next.seen;
    EXPECT_FALSE (killedFolder.exists());
    EXPECT_TRUE (liveSource.existsAsFile());
    EXPECT_TRUE (nextFolder.isDirectory());
    EXPECT_TRUE (bait.isSymbolicLink());
    EXPECT_TRUE (elsewhere.getChildFile ("keep.wav").existsAsFile());

    // A run that ends normally takes its folder with it.
    EXPECT_EQ (live.end(), 0);
    EXPECT_EQ (next.end(), 0);
    EXPECT_FALSE (liveFolder.exists());
    EXPECT_FALSE (nextFolder.exists());
    EXPECT_EQ (TempFolder::removeLeftovers (tmp.get()), 0);
}
TEST (TempFolder, AFullDiskFailsTheSourceWithItsCauseAndLeavesNothing)
{
    HttpServer server;
    // A body that fits on the disk, whose stored form (24-bit) does not.
    const auto big = makeWav ({ std::vector<float> (50000, 0.5f), std::vector<float> (50000, -0.5f) }, 48000,
                              WavEncoding::int16);
    server.serve ("/announced", big); // lands in memory, then is stored
    HttpServer::Response streamed;
    streamed.body.assign (static_cast<const char*> (big.getData()), big.getSize());
    streamed.sendLength = false; // goes to a body file on the disk first
    server.serve ("/streamed", streamed);

    for (const auto* path : { "/announced", "/streamed" })
    {
        SCOPED_TRACE (path);
        TR::Testing::SmallDisk disk (256 << 10);
        Holder holder (disk.get(), server.url (path));
        EXPECT_EQ (holder.next ("no"), "source");
        const auto status = holder.end();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << holder.seen;

        const auto cause = disk.isFileSystem() ? "could not be written (No space left on device)"
                                               : "could not be written (File too large)";
        EXPECT_TRUE (holder.seen.contains ("Source s from " + server.url (path) + " not used: ")) << holder.seen;
        EXPECT_TRUE (holder.seen.contains (cause)) << holder.seen;
        EXPECT_EQ (disk.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}
} // namespace

namespace
{
/** A body served whole, with or without its length. */
HttpServer::Response bodyOf (const juce::MemoryBlock& bytes, bool sendLength)
{
    HttpServer::Response r;
    r.body.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
    r.sendLength = sendLength;
    return r;
}

/** A stereo 24-bit body of about the size in bytes (its samples stored as they are). */
juce::MemoryBlock bodyOfSize (int bytes)
{
    const auto frames = (size_t) bytes / 6;
    return makeWav ({ std::vector<float> (frames, 0.25f), std::vector<float> (frames, -0.25f) }, 48000, WavEncoding::int24);
}

TEST (TempFolder, HowLargeABodyMayBeFollowsFromTheDisk)
{
    // The same 40 MB body: kept on a disk with room for it, refused on its
    // declared size on a smaller one, and abandoned as it grows when it comes
    // without a length; nothing stays behind.
    HttpServer server;
    const auto body = bodyOfSize (40 << 20);
    server.serve ("/declared", bodyOf (body, true));
    server.serve ("/growing", bodyOf (body, false));

    const struct
    {
        std::int64_t disk;
        const char* path;
        const char* outcome;
    } cases[] = {
        { 64 << 20, "/declared", nullptr },
        { 32 << 20, "/declared", "its declared size of " },
        { 32 << 20, "/growing", "the body grew past the room on the disk after " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " on " + juce::String (c.disk >> 20) + " MiB");
        TR::Testing::SmallDisk disk (c.disk);
        ASSERT_TRUE (disk.isFileSystem()) << "needs a real small file system (a tmpfs, mounted as root)";
        Holder holder (disk.get(), server.url (c.path));

        if (c.outcome == nullptr)
        {
            const auto stored = juce::File (holder.next ("source"));
            // The same sample bytes, behind the stored form's header (104 bytes: room for its 64-bit form).
            EXPECT_EQ (stored.getSize() - 104, (juce::int64) body.getSize() - 44) << holder.seen;
        }
        else
        {
            EXPECT_EQ (holder.next ("no"), "source");
            EXPECT_TRUE (holder.seen.contains ("Source s from " + server.url (c.path) + " not used: " + c.outcome)) << holder.seen;
            EXPECT_TRUE (holder.seen.contains ("bytes free in the temporary folder")) << holder.seen;
        }
        holder.end();
        EXPECT_EQ (disk.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST (TempFolder, ALongSourceIsStoredWithBoundedMemory)
{
    // 30 million 16-bit frames: 120 MB as floats, which storing must not
    // hold; sample i is i * 7919 as a 16-bit integer.
    constexpr int frames = 30'000'000;
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    wav.writeInt (36 + frames * 2);
    wav.write ("WAVEfmt ", 8);
    for (const int v : { 16, 1 | 1 << 16, 48000, 96000, 2 | 16 << 16 })
        wav.writeInt (v);
    wav.write ("data", 4);
    wav.writeInt (frames * 2);
    wav.preallocate ((size_t) frames * 2 + 64);
    const auto sampleOf = [] (std::int64_t i) { return (std::int16_t) (std::uint16_t) ((i * 7919) & 0xffff); };
    for (int i = 0; i < frames; ++i)
        wav.writeShort (sampleOf (i));

    HttpServer server;
    server.serve ("/long", bodyOf (wav.getMemoryBlock(), false)); // goes to a body file
    TR::Testing::TempDir tmp;
    Holder holder (tmp.get(), server.url ("/long"));
    const auto growth = holder.next ("peak-growth").getLargeIntValue() * 1024;
    const auto stored = juce::File (holder.next ("source"));
    ASSERT_TRUE (stored.existsAsFile()) << holder.seen;
    EXPECT_LT (growth, (std::int64_t) frames * 4 / 3) << holder.seen;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (stored), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    juce::AudioBuffer<float> part (1, 4);
    for (const std::int64_t first : { 0, frames / 2 + 1, frames - 4 })
    {
        reader->read (&part, 0, 4, first, true, false);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (part.getSample (0, i), sampleOf (first + i) / 32768.0f, 1.0 / 8388608.0) << first + i;
    }
    EXPECT_EQ (holder.end(), 0);
}
} // namespace
