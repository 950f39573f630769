#pragma once

#include "tavri_audio/cache/Sources.h"
#include "tavri_audio/fetch/FetchOptions.h"
#include "tavri_common/serializing/Serializing.h"

namespace TR::Audio
{
/** The entry's "url" when the entry is an object that has one (a non-string
    "url" throws json type_error 302), otherwise an empty string. */
juce::String getSourceURL (const json& entry);

/** Fetches every source the JSON lists (object of id to {"url": ...}, or an
    array keyed "0", "1", ...; null lists nothing) in parallel on a private
    pool and returns them by id. A source whose id and exact URL are in the
    cache is shared from it instead of fetched. Failed fetches and entries
    without a URL are left out, one line printed each with the cause (the
    HTTP status, a stall, the size, the format, the wait running out).
    Blocks until every fetch has ended or the wait
    has run out; no fetch touches the result after this returns or throws. */
Sources parseSources (const json& sourcesJson, const Sources& cache, const FetchOptions& options = {});
} // namespace TR::Audio
