#include "tavri_audio/export/ExportSources.h"

#include "tavri_audio/fetch/ParseSources.h"

namespace TR::Audio
{
Sources gatherSources (const ExportRequest& request, const Sources& cache, const FetchOptions& options)
{
    if (request.type != "takes" || request.projectSources.is_null())
        return cache;

    // Kept in the shape it came in (an array's entries are keyed "0", "1"...).
    auto missing = json::object();
    for (const auto& [key, entry] : request.projectSources.items())
        if (cache.items.count (juce::String::fromUTF8 (key.c_str())) == 0)
            missing[key] = entry;

    auto sources = parseSources (missing, {}, options);
    for (const auto& [id, source] : cache.items)
        sources.items[id] = source;
    return sources;
}
} // namespace TR::Audio
