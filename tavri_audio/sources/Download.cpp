/*
 * Downloads an HTTP body into a file or into memory, with a size cap and cancellation. Both public
 * overloads forward to one static worker, and the file-only overload forbids memory. The worker
 * registers its stream with the FetchState so that close() can cancel it. It then connects, checks
 * the declared length against the cap and chooses memory or a file. After that it reads in 1 MiB
 * chunks, checking shouldStop, the state and the running total each time. Each failure returns
 * false with a reason in `problem`, and the Registration releases the stream on every return.
 */
#include "tavri_audio/sources/Download.h"

#include <cstdio>
#include <optional>

namespace TR::Audio
{
namespace
{
    /** Keeps the stream cancellable by the state for exactly its lifetime. */
    struct Registration
    {
        // open() runs in the initializer, so `active` records whether the state was still open;
        // when it was closed, nothing was registered.
        Registration (FetchState& s, juce::WebInputStream& w) : state (s), stream (w), active (s.open (w)) {}
        ~Registration()
        {
            // Releasing only what was registered keeps the state's set from holding this stack
            // stream's address after it is gone.
            if (active)
                state.release (stream);
        }

        FetchState& state;
        juce::WebInputStream& stream;
        const bool active;
    };
} // namespace

// Declared ahead so the public overloads below can call it before its definition.
static bool download (const juce::URL& url, DownloadTarget& target, const FetchOptions& options, FetchState& state,
                      const std::function<bool()>& shouldStop, juce::String& problem, bool memoryAllowed);

// Large reads: each one is a round of the HTTP client, so fewer rounds cost less.
constexpr int chunkBytes = 1 << 20;

bool download (const juce::URL& url, const juce::File& target, const FetchOptions& options,
               FetchState& state, const std::function<bool()>& shouldStop, juce::String& problem)
{
    DownloadTarget toFile;
    toFile.file = target;
    return download (url, toFile, options, state, shouldStop, problem, false);
}

bool download (const juce::URL& url, DownloadTarget& target, const FetchOptions& options,
               FetchState& state, const std::function<bool()>& shouldStop, juce::String& problem)
{
    return download (url, target, options, state, shouldStop, problem, true);
}

static bool download (const juce::URL& url, DownloadTarget& target, const FetchOptions& options,
                      FetchState& state, const std::function<bool()>& shouldStop, juce::String& problem, bool memoryAllowed)
{
    juce::WebInputStream stream (url, false);
    // With a time-out, curl also drops a transfer that stays below 100 bytes
    // per second for that long, so neither connect() nor read() can hang on a
    // stalled server.
    stream.withConnectionTimeout (std::max (1, options.noProgressTimeoutMs));

    // Registered before connecting, so a close from here on reaches this stream.
    const Registration registration (state, stream);
    if (! registration.active)
    {
        problem = "the fetch was abandoned";
        return false;
    }

    if (! stream.connect (nullptr))
    {
        problem = "the connection failed";
        return false;
    }

    const auto status = stream.getStatusCode();
    const auto declared = stream.getTotalLength();
    // An unknown length of -1 passes here; the running total in the loop enforces the cap instead.
    if (declared > options.maxBytes)
    {
        problem = "its declared size of " + juce::String (declared) + " bytes is over the cap";
        return false;
    }

    // Memory needs a known length within maxInMemory: a declared 10 MiB body goes to memory, while
    // an undeclared (-1) or a 300 MiB body goes to the file.
    target.inMemory = memoryAllowed && declared >= 0 && declared <= DownloadTarget::maxInMemory;
    std::unique_ptr<std::FILE, int (*) (std::FILE*)> out (nullptr, &std::fclose);
    std::optional<juce::MemoryOutputStream> memory;

    if (target.inMemory)
    {
        // false: the stream writes into target.memory from its start rather than appending to what
        // it held.
        memory.emplace (target.memory, false);
        memory->preallocate ((size_t) declared);
    }
    else
    {
        // A plain stream: the library's file stream fsyncs on flush, which a
        // temporary body never needs.
        out.reset (std::fopen (target.file.getFullPathName().toRawUTF8(), "wb"));
        if (out == nullptr)
        {
            problem = "the download file " + target.file.getFullPathName() + " could not be opened";
            return false;
        }
    }

    juce::HeapBlock<char> chunk (chunkBytes);
    std::int64_t received = 0;

    while (! stream.isExhausted())
    {
        if (shouldStop() || state.isClosed())
        {
            problem = "the fetch was abandoned";
            return false;
        }

        const auto n = stream.read (chunk.get(), chunkBytes);
        // A read of zero or less ends the loop; whether that was a clean end or a failure is
        // decided after the loop.
        if (n <= 0)
            break;

        received += n;
        // The total is checked before the chunk is written, so a body over the cap leaves out its
        // last chunk.
        if (received > options.maxBytes)
        {
            problem = "the body grew over the cap of " + juce::String (options.maxBytes) + " bytes";
            return false;
        }

        if (memory ? ! memory->write (chunk.get(), (size_t) n) : std::fwrite (chunk.get(), 1, (size_t) n, out.get()) != (size_t) n)
        {
            problem = "the download file could not be written";
            return false;
        }
    }

    if (stream.isError() || state.isClosed())
    {
        // No bytes and no HTTP status mean no answer arrived at all, which is told apart from a
        // transfer that broke part-way.
        if (received == 0 && status == 0)
        {
            problem = "the server did not answer";
            return false;
        }

        problem = "the transfer broke off after " + juce::String (received) + " bytes (HTTP " + juce::String (status) + ")";
        return false;
    }

    if (memory)
    {
        // Destroying the memory stream trims target.memory to the bytes actually written, dropping
        // spare preallocated space.
        memory.reset();
        return true;
    }

    // fclose flushes buffered data, so a write error may only show here; release hands over the
    // FILE so the unique_ptr does not close it a second time.
    if (std::fclose (out.release()) != 0)
    {
        problem = "the download file could not be written";
        return false;
    }
    return true;
}
} // namespace TR::Audio
