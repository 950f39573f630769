/*
 * Runs an export of a whole project, or of one region, into the project's folder while holding
 * Renderer::lock. Each entry point first empties the renderer's export entry. It then hands its
 * stages to run, which fills the entry only when the stages return files. run turns ExportFailure
 * and Threads::Cancelled into outcomes and lets every other exception propagate.
 */
#include "tavri_audio/export/PrepareExport.h"

#include "tavri_audio/export/ExportFailure.h"
#include "tavri_audio/export/ExportFolder.h"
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
        // The signal disposition is process-wide, so it is set once for the whole process.
        static std::once_flag once;
        std::call_once (once, [] { std::signal (SIGXFSZ, SIG_IGN); });
    }

    ExportOutcome failed (const juce::String& error) { return { ExportOutcome::Status::failed, {}, error }; }

    /** Runs the stages and turns the ways an export fails or is cancelled into
        an outcome; anything else (a broken document) propagates like a bad payload. */
    template <typename Stages>
    ExportOutcome run (ExportResults* entry, Stages&& stages)
    {
        // Called on every export, before any file is created, so a write past a size limit fails
        // instead of ending the process.
        letFileSizeLimitsFailWrites();
        try
        {
            auto files = stages();
            // The entry is null when the key is empty; the files are then returned but recorded
            // nowhere.
            if (entry != nullptr)
                entry->files = files;
            return { ExportOutcome::Status::ready, std::move (files), {} };
        }
        catch (const ExportFailure& e)
        {
            // The failure text is converted from UTF-8 into the outcome's error.
            return failed (fromUTF8 (e.what()));
        }
        catch (const Threads::Cancelled&)
        {
            return { ExportOutcome::Status::cancelled, {}, "The export was cancelled" };
        }
    }
} // namespace

juce::File getExportFolder (const juce::File& downloadFolder, const Project& project)
{
    return downloadFolder.getChildFile (makeSafeName (fromUTF8 (project.name)));
}

ExportOutcome prepareExport (Renderer& renderer, Project& project, const std::string& type, const std::string& id,
                             const juce::File& downloadFolder, const ExportProgress& progress,
                             const Threads::Cancellation& cancel)
{
    const juce::ScopedLock sl (renderer.lock);
    // An empty key means this export has no entry to record its files in.
    const auto key = getExportKey (type, id);

    // Emptied first, so a drag after a refusal or a failure hands out nothing.
    auto* entry = key.empty() ? nullptr : &renderer.exports[key];
    if (entry != nullptr)
        entry->files.clear();

    return run (entry, [&] {
        // Planning runs inside the stages, so an ExportFailure it throws becomes a failed outcome.
        const auto plan = planExport (project, type, id);

        const bool takes = type == "takes";
        // For "takes", each source in the renderer's cache replaces the project's source with the
        // same id. This changes the caller's project.
        if (takes)
            for (const auto& [sourceId, source] : renderer.sources.items)
                project.sources.items[sourceId] = source;

        // "takes" decodes from the merged project sources; every other type decodes from the cache
        // alone.
        SharedDecodes decoded (takes ? project.sources : renderer.sources);
        // One use is registered per track per planned file. writeFilesOnAllCores releases them as
        // each file finishes.
        for (const auto& file : plan.files)
            for (const auto* track : file.tracks)
                decoded.addUser (*track);

        ExportFolder folder (downloadFolder, makeSafeName (fromUTF8 (project.name)));
        // Free space is checked against the plan's size before writeExport creates any file.
        folder.checkFreeSpace (plan.getBytes());
        return writeExport (plan, folder, decoded, progress, cancel);
    });
}

ExportOutcome prepareRegionExport (Renderer& renderer, const Project& project, const std::string& regionId,
                                   const std::string& trackId, const juce::File& downloadFolder,
                                   const Threads::Cancellation& cancel)
{
    const juce::ScopedLock sl (renderer.lock);
    // A region's entry is keyed by the region id. Unlike prepareExport, it always exists and is
    // always filled on success.
    auto& entry = renderer.exports[regionId];
    entry.files.clear();

    return run (&entry, [&] {
        auto cached = renderer.sources.getSource (fromUTF8 (regionId));
        const auto plan = planRegionExport (project, trackId, cached.get());

        SharedDecodes decoded (renderer.sources);
        ExportFolder folder (downloadFolder, makeSafeName (fromUTF8 (project.name)));
        folder.checkFreeSpace (plan.getBytes());
        // No progress callback is passed for a region export.
        return writeExport (plan, folder, decoded, {}, cancel);
    });
}
} // namespace TR::Audio
