#pragma once

#include "tavri_audio/export/ExportOutcome.h"
#include "tavri_audio/model/Project.h"
#include "tavri_audio/render/Renderer.h"
#include "tavri_common/threads/Cancellation.h"

namespace TR::Audio
{
/** The project's folder in the download folder, its name made one safe path component. */
juce::File getExportFolder (const juce::File& downloadFolder, const Project& project);

/** Renders and writes one kind of export into the project's folder (see
    planExport for the types and names; "takes" renders from the project's
    sources with the renderer's cache merged over them). Under
    Renderer::lock: the renderer's entry for the export key is emptied first
    and lists the files only when the export is ready. A refusal, a failed
    write or a cancellation comes back as the outcome, with no file of it
    left on disk; only a broken document throws (std::length_error...). */
ExportOutcome prepareExport (Renderer& renderer, Project& project, const std::string& type, const std::string& id,
                             const juce::File& downloadFolder, const ExportProgress& progress = {},
                             const Threads::Cancellation& cancel = Threads::neverCancelled());

/** Writes one region as a take-named file: the audio cached under the region
    id, cut by the first region of the track with a positive length. Empties
    and refills the export entry of the region id like prepareExport; the
    outcome says why nothing was written (no such track, no audio). */
ExportOutcome prepareRegionExport (Renderer& renderer, const Project& project, const std::string& regionId,
                                   const std::string& trackId, const juce::File& downloadFolder,
                                   const Threads::Cancellation& cancel = Threads::neverCancelled());
} // namespace TR::Audio
