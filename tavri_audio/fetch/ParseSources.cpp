#include "tavri_audio/fetch/ParseSources.h"

#include "tavri_audio/fetch/FetchJob.h"
#include "tavri_common/threads/Threads.h"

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

    for (const auto& [key, entry] : sourcesJson.items())
    {
        const auto url = getSourceURL (entry);
        const auto id = juce::String::fromUTF8 (key.c_str());

        if (auto cached = cache.get (id, url))
            state->store (id, std::move (cached));
        else if (url.isNotEmpty())
            pool.addJob (new FetchJob (state, id, url, options), true);
    }

    TR::Threads::waitForPoolToFinish (pool, options.waitTimeoutMs);
    return state->close();
}
} // namespace TR::Audio
