/*
 * Runs one ExportRequest under Renderer::lock: it gathers sources, plans the files, checks free
 * space and writes the files. Region requests follow the same path, keyed by getKey. Only
 * ExportFailure and Threads::Cancelled become outcomes; any other exception propagates after the
 * destructors have run.
 */
#include "tavri_audio/export/RunExport.h"

#include "tavri_audio/export/ExportFailure.h"
#include "tavri_audio/export/ExportFolder.h"
#include "tavri_audio/export/ExportPlan.h"
#include "tavri_audio/export/ExportSources.h"
#include "tavri_audio/export/WriteExport.h"
#include "tavri_audio/naming/SafeName.h"

#include <csignal>
#include <mutex>

namespace TR::Audio
{
namespace
{
    juce::String fromUTF8 (const std::string& s) { return juce::String::fromUTF8 (s.c_str()); }

    /** A write past a file-size limit would otherwise end the process with
        SIGXFSZ; ignored, it fails with EFBIG like any other failed write. */
    void letFileSizeLimitsFailWrites()
    {
        static std::once_flag once;
        std::call_once (once, [] { std::signal (SIGXFSZ, SIG_IGN); });
    }

    // A region is planned from the gathered sources, with the request's id as the region id.
    ExportPlan plan (const ExportRequest& request, const Sources& sources)
    {
        if (! request.isRegion())
            return planExport (request.project, request.type, request.id);

        return planRegionExport (request.project, request.trackId, sources, request.id);
    }
} // namespace

ExportOutcome runExport (Renderer& renderer, const ExportRequest& request, const juce::File& downloadFolder,
                         const ExportProgress& progress, const Threads::Cancellation& cancel, FetchOptions fetchOptions)
{
    letFileSizeLimitsFailWrites();
    const juce::ScopedLock sl (renderer.lock);

    const auto key = request.getKey();
    auto* entry = key.empty() ? nullptr : &renderer.exports[key];
    if (entry != nullptr)
        entry->files.clear();

    try
    {
        // The pointer goes into this call's own copy of the options, so the fetch in gatherSources
        // can be stopped by the same cancellation.
        fetchOptions.cancel = &cancel;
        const auto sources = gatherSources (request, renderer.sources, fetchOptions);
        // Checked once the fetch returns, so a cancellation during the fetch stops the export
        // before planning.
        cancel.check();

        const auto files = plan (request, sources);
        const auto folderName = makeSafeName (fromUTF8 (request.project.name));
        // The early free-space check runs only when the download folder has a path.
        if (downloadFolder.getFullPathName().isNotEmpty())
            ExportFolder::checkFreeSpace (downloadFolder, folderName, files.getBytes());

        // For "takes", the decodes use the gathered sources, including the ones just fetched.
        SharedDecodes decoded (sources);
        for (const auto& file : files.files)
            for (const auto* track : file.tracks)
                decoded.addUser (*track);

        ExportFolder folder (downloadFolder, folderName);
        auto written = writeExport (files, folder, decoded, progress, cancel);

        // The entry gets the files only on success; on any exception it stays empty.
        if (entry != nullptr)
            entry->files = written;
        return { ExportOutcome::Status::ready, std::move (written), {} };
    }
    catch (const ExportFailure& e)
    {
        return { ExportOutcome::Status::failed, {}, fromUTF8 (e.what()) };
    }
    catch (const Threads::Cancelled&)
    {
        return { ExportOutcome::Status::cancelled, {}, "The export was cancelled" };
    }
}
} // namespace TR::Audio
