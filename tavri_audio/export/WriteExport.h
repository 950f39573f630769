#pragma once

#include "tavri_audio/export/ExportFolder.h"
#include "tavri_audio/export/ExportOutcome.h"
#include "tavri_audio/export/ExportPlan.h"
#include "tavri_audio/render/SharedDecodes.h"
#include "tavri_common/threads/Cancellation.h"

namespace TR::Audio
{
/** Creates the plan's files in the folder, in export order (names chosen
    exclusively, so their numbering follows that order), then renders and
    writes them: tracks are mixed a block of the timeline at a time from the
    shared decodes, on every core; a file is reported to `progress` once it is
    completely written and closed. Returns the files.

    All or nothing: when anything fails (ExportFailure naming the file and how
    much of it was written) or the work is cancelled (between blocks;
    Threads::Cancelled), every file this call created is removed before the
    exception leaves. */
std::vector<juce::File> writeExport (const ExportPlan& plan, ExportFolder& folder, SharedDecodes& decoded,
                                     const ExportProgress& progress, const Threads::Cancellation& cancel);
} // namespace TR::Audio
