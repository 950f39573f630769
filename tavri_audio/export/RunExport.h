#pragma once

#include "tavri_audio/export/ExportOutcome.h"
#include "tavri_audio/export/ExportRequest.h"
#include "tavri_audio/fetch/FetchOptions.h"
#include "tavri_audio/render/Renderer.h"

namespace TR::Audio
{
/** Runs one export through its stages, under Renderer::lock:
    1. the renderer's entry for the request's key is emptied (a drag after a
       refusal or a failure hands out nothing);
    2. sources: the cache, and for "takes" the project's own sources it lacks,
       fetched (gatherSources);
    3. plan: the files and what goes into each (planExport, planRegionExport),
       and their size checked against the free space where they will go,
       before anything is created;
    4. the project's folder opened, the files created
       exclusively in export order, rendered and written (writeExport);
    5. the outcome: ready with the files (then also listed in the entry), or
       failed with the reason in plain words, or cancelled; nothing of an
       export that is not ready stays on disk.
    `progress` hears of each file once it is completely written. `cancel`
    stops the fetch and the render; `fetchOptions` bound the fetch. Only a
    broken document throws (std::length_error, json type errors...), after
    the same clean-up. */
ExportOutcome runExport (Renderer& renderer, const ExportRequest& request, const juce::File& downloadFolder,
                         const ExportProgress& progress = {},
                         const Threads::Cancellation& cancel = Threads::neverCancelled(),
                         FetchOptions fetchOptions = {});
} // namespace TR::Audio
