#pragma once

#include "tavri_audio/export/ExportOutcome.h"
#include "tavri_audio/model/Project.h"
#include "tavri_audio/render/Renderer.h"

namespace TR::Audio
{
/** The project's folder in the download folder, its name made one safe path component. */
juce::File getExportFolder (const juce::File& downloadFolder, const Project& project);

/** Renders and writes one kind of export into the project's folder:
    "musicians" (every track in full, "<track file name>_Full"), "takes"
    (every track as a take, rendering from the project's sources with the
    renderer's cache merged over them), "track" (the track `id`, "_Full") or,
    for any other type, the whole mix ("<project>_Mix"). Empties and refills
    the renderer's export entry for the key (the type, or the id for
    "track"); file names never overwrite (ExportResults::getNextFile). Each
    source is decoded once for the whole export. Takes Renderer::lock (the
    caller normally holds it already). Exceptions from rendering propagate. */
ExportOutcome prepareExport (Renderer& renderer, Project& project, const std::string& type, const std::string& id,
                             const juce::File& downloadFolder, const ExportProgress& progress = {});

/** Writes one region as a take-named file: the audio cached under the region
    id, cut by the first region of the track with a positive length. Empties
    and refills the export entry of the region id. Nothing is written when the
    project has no such track. */
ExportOutcome prepareRegionExport (Renderer& renderer, const Project& project, const std::string& regionId,
                                   const std::string& trackId, const juce::File& downloadFolder);
} // namespace TR::Audio
