#pragma once

#include "Comp.h"

namespace TR::GUI::MusiciansApp::ExportCommands
{
/** "exportProject": fetches the payload's "sources" into the source cache,
    reusing what it holds under the same id and URL. */
void exportProject (Comp& comp, WebView::Request& request);

/** "prepareFile": renders one kind of export ("mix", "musicians", "takes",
    "track") into the download folder, telling the page "onExportProgress"
    after each file and "onFilePrepared" at the end: "ready" when every file
    was written, otherwise "failed" with the reason in "error". */
void prepareFile (Comp& comp, WebView::Request& request);

/** "exportFile": drags what the latest export of the type ("mix",
    "musicians", "takes") or of the track id wrote. */
void exportFile (Comp& comp, WebView::Request& request);

/** "exportRegion": writes one region from the source cache and drags it. */
void exportRegion (Comp& comp, WebView::Request& request);
} // namespace TR::GUI::MusiciansApp::ExportCommands
