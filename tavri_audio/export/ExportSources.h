#pragma once

#include "tavri_audio/cache/Sources.h"
#include "tavri_audio/export/ExportRequest.h"
#include "tavri_audio/fetch/FetchOptions.h"

namespace TR::Audio
{
/** The sources an export renders from. Every export but "takes" renders
    from the source cache alone, and fetches nothing. "takes" renders from the
    project's own sources with the cache laid over them: a source the cache
    holds under the same id wins whatever its URL, so only the ids the cache
    lacks are fetched (failures are left out, each with a line). */
Sources gatherSources (const ExportRequest& request, const Sources& cache, const FetchOptions& options);
} // namespace TR::Audio
