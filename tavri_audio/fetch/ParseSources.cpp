#include "tavri_audio/fetch/ParseSources.h"

#include "tavri_audio/fetch/FetchJob.h"

#include <chrono>
#include <thread>

namespace TR::Audio
{
juce::String getSourceURL (const json& entry)
{
    if (! entry.is_object() || ! entry.contains ("url"))
        return {};

    return juce::String::fromUTF8 (entry.at ("url").get<std::string>().c_str());
}

Sources parseSources (const json& sourcesJson, const Sources& cache, const FetchOptions& options)
{
    auto state = std::make_shared<FetchState>();
    juce::ThreadPool pool;

    // Runs before the pool's destructor joins its threads, also when reading
    // the JSON throws: it cancels what is still downloading and seals the result.
    struct Closer
    {
        ~Closer() { state.close(); }
        FetchState& state;
    } closer { *state };

    std::vector<std::pair<juce::String, juce::String>> fetching;
    for (const auto& [key, entry] : sourcesJson.items())
    {
        const auto url = getSourceURL (entry);
        const auto id = juce::String::fromUTF8 (key.c_str());

        if (auto cached = cache.get (id, url))
        {
            state->store (id, std::move (cached));
        }
        else if (url.isNotEmpty())
        {
            fetching.emplace_back (id, url);
            pool.addJob (new FetchJob (state, id, url, options), true);
        }
        else
        {
            printSourceNotUsed (id, {}, "its entry has no \"url\"");
        }
    }

    {
        // A cancel wakes every download at once; the jobs then end by themselves.
        const Threads::Cancellation::Waker waker (*options.cancel, [&state] { state->close(); });
        // A deadline on the clock, not a count of naps: on a busy machine each
        // nap lasts several times its millisecond, which stretched the wait.
        // It moves on whenever the fetches do: a long session's sources take
        // as long as the network needs to bring them, while fetches that
        // stand still (or only trickle) are given up after the wait.
        const auto period = std::chrono::milliseconds (options.waitTimeoutMs);
        auto deadline = std::chrono::steady_clock::now() + period;
        auto progress = state->getProgress();
        while (pool.getNumJobs() > 0 && ! options.cancel->isCancelled())
        {
            const auto now = std::chrono::steady_clock::now();
            if (const auto p = state->getProgress(); p != progress)
            {
                progress = p;
                deadline = now + period;
            }
            if (now >= deadline)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // Closed before the pool asks its jobs to stop, so a job cut off by the
    // wait is reported here, as that, rather than by itself as abandoned.
    auto result = state->close();
    pool.removeAllJobs (true, 1000);

    // Closed: no job prints or stores any more, so what has not ended is exactly what was cut off.
    for (const auto& [id, url] : fetching)
        if (! state->hasEnded (id) && ! options.cancel->isCancelled())
            printSourceNotUsed (id, url, "the fetches made no progress for " + juce::String (options.waitTimeoutMs) + " ms");

    return result;
}
} // namespace TR::Audio
