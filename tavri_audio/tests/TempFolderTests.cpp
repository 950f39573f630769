#include "tavri_audio/cache/TempFolder.h"
#include "tavri_audio/fetch/ParseSources.h"
#include "testing/Fixtures.h"
#include "testing/HttpServer.h"
#include "testing/SmallDisk.h"
#include "testing/Wav.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

/** The holder helper running as a real second process with its own
    temporary folder under `tmp`; its standard input open until close(). */
class Holder
{
public:
    Holder (const juce::File& tmp, const juce::String& url)
    {
        int in[2], out[2];
        if (::pipe2 (in, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0)
            throw std::runtime_error ("no pipes");

        // Everything the child needs is made before the fork: other threads
        // of this process may hold the allocator's lock at that moment.
        std::vector<std::string> environment { "TMPDIR=" + tmp.getFullPathName().toStdString() };
        for (auto** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "TMPDIR=", 7) != 0)
                environment.emplace_back (*e);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        const auto argument = url.toStdString();
        char* const argv[] = { const_cast<char*> (TAVRI_TEMP_FOLDER_HOLDER), const_cast<char*> (argument.c_str()), nullptr };

        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (in[0], 0);
            ::dup2 (out[1], 1);
            ::execve (TAVRI_TEMP_FOLDER_HOLDER, argv, envp.data());
            ::_exit (127);
        }
        ::close (in[0]);
        ::close (out[1]);
        toChild = in[1];
        fromChild = out[0];
    }

    ~Holder()
    {
        if (pid > 0)
            kill (SIGKILL);
        closeInput();
        ::close (fromChild);
    }

    /** The value of the next "<key> <value>" line (earlier lines are kept in `seen`). */
    juce::String next (const juce::String& key)
    {
        for (;;)
        {
            const auto line = readLine();
            if (line.isEmpty())
                return {};
            seen += line + "\n";
            if (line.startsWith (key + " "))
                return line.fromFirstOccurrenceOf (" ", false, false);
        }
    }

    void kill (int signal)
    {
        ::kill (pid, signal);
        exitStatus = reap();
    }

    /** Closes its standard input, so it ends by itself; returns its exit status. */
    int end()
    {
        closeInput();
        exitStatus = reap();
        return exitStatus;
    }

    juce::String seen;
    int exitStatus = -1;

private:
    juce::String readLine()
    {
        std::string line;
        for (char c; line.empty() || line.back() != '\n';)
        {
            pollfd p { fromChild, POLLIN, 0 };
            if (::poll (&p, 1, 20000) <= 0 || ::read (fromChild, &c, 1) != 1)
                return {};
            line += c;
        }
        line.pop_back();
        return juce::String::fromUTF8 (line.c_str());
    }

    void closeInput()
    {
        if (toChild >= 0)
            ::close (toChild);
        toChild = -1;
    }

    int reap()
    {
        int status = 0;
        if (pid <= 0 || ::waitpid (pid, &status, 0) != pid)
            return -1;
        pid = -1;
        return status;
    }

    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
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
    killed.kill (SIGKILL);
    ASSERT_TRUE (WIFSIGNALED (killed.exitStatus));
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
    const auto big = makeWav ({ std::vector<float> (250000, 0.5f), std::vector<float> (250000, -0.5f) }, 48000,
                              WavEncoding::int24);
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
