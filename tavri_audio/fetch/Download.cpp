#include "tavri_audio/fetch/Download.h"

#include "tavri_audio/fetch/RedirectPolicy.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace TR::Audio
{
namespace
{
    /** A thread's transfers, one at a time, on a multi handle of their own
        so that close() can wake one from its wait on the sockets. Kept for
        the thread's life: the multi handle's connection cache lets the next
        transfer to the same server reuse the connection (and its TLS session). */
    class Transfer final : public Cancellable
    {
    public:
        Transfer() : easy (curl_easy_init()), multi (curl_multi_init()) {}

        ~Transfer() override
        {
            curl_easy_cleanup (easy);
            curl_multi_cleanup (multi);
        }

        void cancel() override
        {
            cancelled = true;
            curl_multi_wakeup (multi);
        }

        bool isValid() const { return easy != nullptr && multi != nullptr; }

        /** Options back to their defaults, keeping the connections. */
        void reset()
        {
            curl_easy_reset (easy);
            cancelled = false;
        }

        CURL* const easy;
        CURLM* const multi;
        std::atomic<bool> cancelled { false };

        JUCE_DECLARE_NON_COPYABLE (Transfer)
    };

    /** The easy handle is on the multi handle for exactly one download. */
    struct Added
    {
        explicit Added (Transfer& t) : transfer (t), ok (curl_multi_add_handle (t.multi, t.easy) == CURLM_OK) {}
        ~Added()
        {
            if (ok)
                curl_multi_remove_handle (transfer.multi, transfer.easy);
        }

        Transfer& transfer;
        const bool ok;
    };

    /** Keeps the transfer cancellable by the state for exactly its wait. */
    struct Registration
    {
        Registration (FetchState& s, Transfer& t) : state (s), transfer (t), active (s.open (t)) {}
        ~Registration()
        {
            if (active)
                state.release (transfer);
        }

        FetchState& state;
        Transfer& transfer;
        const bool active;
    };

    /** What a final answer other than 2xx means, in a few words. */
    juce::String describeStatus (long status)
    {
        const auto meaning = status == 401 || status == 403 ? " (access refused)"
                           : status == 404 || status == 410 ? " (not found)"
                           : status == 408 || status == 429 ? " (the server is busy or timed out)"
                           : status >= 500 && status < 600  ? " (a server error)"
                                                            : "";
        return "the server answered HTTP " + juce::String ((int) status) + meaning;
    }

    constexpr std::int64_t roomRecheckBytes = std::int64_t { 16 } << 20;

    /** Where the body's bytes go as they arrive: straight into memory of the
        declared size, or into the file. */
    struct Sink
    {
        DownloadTarget& target;
        const FetchOptions& options;
        CURL* const easy;

        std::unique_ptr<std::FILE, int (*) (std::FILE*)> out { nullptr, &std::fclose };
        std::int64_t received = 0;
        bool started = false;
        bool redirecting = false; ///< a 3xx answer: its body is dropped
        juce::String problem;
        juce::uint32 lastArrival = juce::Time::getMillisecondCounter();
        std::int64_t limit = 0, nextRoomCheck = 0; ///< what the disk allows, and when to look again

        /** What the body may take of the temporary folder's disk in all: its
            free space, plus what this body already put there, less the reserve. */
        std::int64_t roomOnDisk() const
        {
            const auto free = target.file.getParentDirectory().getBytesFreeOnVolume();
            return free + (target.inMemory ? 0 : received) - reserve();
        }

        /** The options' reserve, or a sixteenth of a small disk. */
        std::int64_t reserve() const
        {
            return std::min<std::int64_t> (options.diskReserve, target.file.getParentDirectory().getVolumeTotalSize() / 16);
        }

        juce::String describeRoom() const
        {
            const auto folder = target.file.getParentDirectory();
            return juce::String (folder.getBytesFreeOnVolume()) + " bytes free in the temporary folder "
                   + folder.getFullPathName() + ", " + juce::String (reserve()) + " of them kept in reserve";
        }

        /** The disk is looked at again every so often as the body grows:
            other downloads and programs use it too. */
        bool hasRoomFor (std::size_t size)
        {
            const auto total = received + (std::int64_t) size;
            if (total <= limit && received < nextRoomCheck)
                return true;

            limit = roomOnDisk();
            nextRoomCheck = received + roomRecheckBytes;
            if (total <= limit)
                return true;

            problem = "the body grew past the room on the disk after " + juce::String (received) + " bytes ("
                      + describeRoom() + ")";
            return false;
        }

        /** With the headers in: a redirect's body is let through unread, an
            answer other than 2xx ends the transfer, a body picks memory or the file. */
        bool start()
        {
            started = true;
            long status = 0;
            curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 300 && status < 400)
            {
                // Whether it is followed is decided once it has ended.
                redirecting = true;
                return true;
            }

            if (status < 200 || status >= 300)
            {
                // An error page is never the source, even when it happens to be audio.
                problem = describeStatus (status);
                return false;
            }

            curl_off_t declared = -1;
            if (curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK)
                declared = -1;

            if (declared > options.maxBytes)
            {
                problem = "its declared size of " + juce::String ((juce::int64) declared) + " bytes is over the cap";
                return false;
            }

            target.inMemory = declared >= 0 && declared <= DownloadTarget::maxInMemory;
            // Refused before a byte is kept: the body, or its stored form, could not be kept anyway.
            if (declared >= 0 && declared > (limit = roomOnDisk()))
            {
                problem = "its declared size of " + juce::String ((juce::int64) declared)
                          + " bytes is more than the disk has room for (" + describeRoom() + ")";
                return false;
            }
            nextRoomCheck = roomRecheckBytes;

            if (target.inMemory)
            {
                // Not zeroed: every byte is written before it is read.
                target.memory.reserve ((size_t) declared);
                target.memory.size = 0;
                return true;
            }

            // A plain stream: the library's file stream fsyncs on flush, which a
            // temporary body never needs. Readable by this account only, and
            // never through a link someone else left at the name.
            const auto path = target.file.getFullPathName();
            const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
                out.reset (::fdopen (fd, "wb"));
            if (out == nullptr)
            {
                problem = "the download file " + path + " could not be created (" + juce::String (std::strerror (errno)) + ")";
                if (fd >= 0)
                    ::close (fd);
                return false;
            }
            return true;
        }

        bool add (const char* data, std::size_t size)
        {
            if (! started && ! start())
                return false;

            if (received + (std::int64_t) size > options.maxBytes)
            {
                problem = "the body grew over the cap of " + juce::String (options.maxBytes) + " bytes";
                return false;
            }

            if (redirecting)
            {
                received += (std::int64_t) size;
                return true;
            }

            if (! hasRoomFor (size))
                return false;

            if (target.inMemory)
            {
                // A server sending more than it declared still lands whole.
                target.memory.reserve ((size_t) received + size, (size_t) received);
                std::memcpy (target.memory.data.get() + received, data, size);
                target.memory.size = (size_t) received + size;
            }
            else if (std::fwrite (data, 1, size, out.get()) != size)
            {
                problem = "the download file " + target.file.getFullPathName() + " could not be written ("
                          + juce::String (std::strerror (errno)) + ")";
                return false;
            }

            received += (std::int64_t) size;
            return true;
        }

        bool finish()
        {
            // An empty body calls no write: it is an empty body in memory or an empty file.
            if (! started && ! start())
                return false;

            if (target.inMemory || redirecting)
                return true;

            if (std::fclose (out.release()) != 0)
            {
                problem = "the download file " + target.file.getFullPathName() + " could not be written ("
                          + juce::String (std::strerror (errno)) + ")";
                return false;
            }
            return true;
        }
    };

    std::size_t onBody (char* data, std::size_t size, std::size_t count, void* user)
    {
        // A count other than the one given stops the transfer.
        return static_cast<Sink*> (user)->add (data, size * count) ? size * count : 0;
    }

    void initialiseCurl()
    {
        static std::once_flag once;
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    /** The reason for a transfer curl ended with an error. */
    juce::String describe (CURLcode code, const Sink& sink, long status)
    {
        switch (code)
        {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_CONNECT:
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_URL_MALFORMAT:
                return "the connection failed (" + juce::String (curl_easy_strerror (code)) + ")";
            case CURLE_GOT_NOTHING:
                return "the server did not answer";
            default:
                break;
        }

        if (sink.received == 0 && status == 0)
            return "the server did not answer (" + juce::String (curl_easy_strerror (code)) + ")";

        return "the transfer broke off after " + juce::String (sink.received) + " bytes (HTTP " + juce::String (status)
               + ": " + curl_easy_strerror (code) + ")";
    }
} // namespace

void BodyMemory::reserve (std::size_t bytes, std::size_t keep)
{
    if (bytes <= capacity)
        return;

    if (keep == 0)
        data.malloc (bytes); // nothing to copy over
    else
        data.realloc (bytes);
    capacity = bytes;
}

namespace
{
    constexpr int maxRedirects = 5;

    /** Runs one request of the download to its end. False, with the reason
        in `problem`, when it failed, was cancelled or stalled. */
    bool perform (Transfer& transfer, Sink& sink, const FetchOptions& options, FetchState& state,
                  const std::function<bool()>& shouldStop, juce::String& problem)
    {
        const Added added (transfer);
        if (! added.ok)
        {
            problem = "the network library could not start a transfer";
            return false;
        }

        std::int64_t receivedBefore = 0;
        for (int running = 1;;)
        {
            if (transfer.cancelled || shouldStop() || state.isClosed())
            {
                problem = "the fetch was abandoned";
                return false;
            }

            if (const auto code = curl_multi_perform (transfer.multi, &running); code != CURLM_OK)
            {
                problem = "the transfer failed (" + juce::String (curl_multi_strerror (code)) + ")";
                return false;
            }

            if (running == 0)
                break;

            // Nothing at all for the no-progress time, headers included: a stalled server.
            const auto now = juce::Time::getMillisecondCounter();
            if (sink.received != receivedBefore)
            {
                if (sink.received / FetchState::bytesPerStep != receivedBefore / FetchState::bytesPerStep)
                    state.madeProgress();
                receivedBefore = sink.received;
                sink.lastArrival = now;
            }
            const auto quiet = now - sink.lastArrival;
            if ((int) quiet > options.noProgressTimeoutMs)
            {
                problem = "nothing arrived for " + juce::String (options.noProgressTimeoutMs) + " ms after "
                          + juce::String (sink.received) + " bytes";
                return false;
            }

            // Wakes on data, on cancel(), or to look at the clock again.
            curl_multi_poll (transfer.multi, nullptr, 0, 100, nullptr);
        }

        int left = 0;
        auto result = CURLE_OK;
        while (auto* message = curl_multi_info_read (transfer.multi, &left))
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;

        if (result != CURLE_OK)
        {
            long status = 0;
            curl_easy_getinfo (transfer.easy, CURLINFO_RESPONSE_CODE, &status);
            problem = sink.problem.isNotEmpty() ? sink.problem : describe (result, sink, status);
            return false;
        }

        if (state.isClosed())
        {
            problem = "the fetch was abandoned";
            return false;
        }

        // A body too short to call the sink: its answer is looked at now.
        if (! sink.started && ! sink.start())
        {
            problem = sink.problem;
            return false;
        }
        return true;
    }
} // namespace

bool download (const juce::URL& url, DownloadTarget& target, const FetchOptions& options,
               FetchState& state, const std::function<bool()>& shouldStop, juce::String& problem)
{
    initialiseCurl();
    static thread_local Transfer transfer;
    if (! transfer.isValid())
    {
        problem = "the network library could not start a transfer";
        return false;
    }
    transfer.reset();

    auto* easy = transfer.easy;
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    // Servers keep seeing what the library's own stream sent.
    static const auto userAgent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;
    curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8());
    // Only the web, never a file or another scheme. Redirects are followed
    // here, one request at a time, so each step can be checked.
   #if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
   #else
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS, (long) (CURLPROTO_HTTP | CURLPROTO_HTTPS));
   #endif
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) std::max (1, options.noProgressTimeoutMs));
    // Large reads from the socket: fewer rounds, fewer calls into the sink.
    curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &onBody);
    if (options.extraCertificates.isNotEmpty())
        curl_easy_setopt (easy, CURLOPT_CAINFO, options.extraCertificates.toRawUTF8());

    const Registration registration (state, transfer);
    if (! registration.active)
    {
        problem = "the fetch was abandoned";
        return false;
    }

    auto address = url.toString (true);
    for (int redirects = 0;; ++redirects)
    {
        Sink sink { target, options, easy };
        curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8());
        curl_easy_setopt (easy, CURLOPT_WRITEDATA, &sink);

        if (! perform (transfer, sink, options, state, shouldStop, problem))
            return false;

        if (! sink.redirecting)
        {
            if (sink.finish())
                return true;
            problem = sink.problem;
            return false;
        }

        long status = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
        char* next = nullptr;
        if (curl_easy_getinfo (easy, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr)
        {
            problem = describeStatus (status) + ", a redirect without a place to go";
            return false;
        }

        const auto nextAddress = juce::String::fromUTF8 (next);
        if (redirects == maxRedirects)
        {
            problem = "it was redirected more than " + juce::String (maxRedirects) + " times";
            return false;
        }

        if (const auto refusal = refuseRedirect (address, nextAddress); refusal.isNotEmpty())
        {
            problem = refusal + " (" + nextAddress + ")";
            return false;
        }
        address = nextAddress;
    }
}
} // namespace TR::Audio
