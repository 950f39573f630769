/*
 * Carries out the page's export commands: caching sources, rendering one kind of export with
 * progress reports, and starting a drag of what an export wrote. Every handler works on comp's
 * renderer, guarded by its lock and stoppable through its cancel flag. Results go back to the page
 * by calling its functions, not through the request's response. A drag finds its files under the
 * key the export was made for, which is the type or the region or track id.
 */
#include "ExportCommands.h"

#include "tavri_audio/export/PayloadReads.h"

#include <iostream>

namespace TR::GUI::MusiciansApp::ExportCommands
{
namespace
{
    juce::File getDownloadFolder()
    {
        // The folder is read afresh on each export, so a folder chosen in the chooser applies from
        // the next export on.
        return Audio::Preferences::getInstance()->path.get();
    }

    std::string toUTF8 (const juce::File& file) { return file.getFullPathName().toStdString(); }

    // True only for a cancelled outcome. A failure returns false and is reported to the page by
    // the caller.
    bool wasCancelled (const Audio::ExportOutcome& outcome, const std::string& what)
    {
        if (outcome.status != Audio::ExportOutcome::Status::cancelled)
            return false;

        // The window is going away: there is no page left to tell.
        std::cout << "Export " << what << " cancelled (the window was closed or rebuilt); nothing of it was kept"
                  << std::endl;
        return true;
    }
} // namespace

void exportProject (Comp& comp, WebView::Request& request)
{
    const auto sources = Audio::PayloadReads::readOptionalList (request.payload, "sources");

    Audio::FetchOptions options;
    // Lets the component's destructor stop a fetch that is still running.
    options.cancel = &comp.renderer.cancel;
    // The lock is held across the whole fetch, so the old cache is read and replaced in one step.
    // The old cache is passed in so that entries with the same id and URL are reused rather than
    // fetched again.
    const juce::ScopedLock sl (comp.renderer.lock);
    comp.renderer.sources = Audio::parseSources (sources, comp.renderer.sources, options);
}

void prepareFile (Comp& comp, WebView::Request& request)
{
    const auto exportRequest = Audio::readPrepareFile (request.payload);
    // Holds only the type and id that label every progress and final report.
    const Audio::RenderResult result { exportRequest.type, exportRequest.id };
    auto& view = comp.getWebView();

    // The progress lambda captures locals by reference. This is sound because runExport calls it
    // only before it returns.
    const auto outcome = Audio::runExport (comp.renderer, exportRequest, getDownloadFolder(),
                                           [&view, &result] (int done, int total, const juce::File& file)
                                           {
                                               view.call ("onExportProgress", json { { "type", result.type },
                                                                                     { "id", result.id },
                                                                                     { "done", done },
                                                                                     { "total", total },
                                                                                     { "file", toUTF8 (file) } });
                                           },
                                           comp.renderer.cancel);

    // runExport has released the renderer's lock by now.
    if (wasCancelled (outcome, result.type))
        return;

    json report { { "type", result.type }, { "id", result.id } };

    if (outcome.isReady())
    {
        report["status"] = "ready";
    }
    else
    {
        std::cout << "Export " << result.type << " failed: " << outcome.error << std::endl;
        report["status"] = "failed";
        report["error"] = outcome.error.toStdString();
    }

    view.call ("onFilePrepared", report);
}

void exportFile (Comp& comp, WebView::Request& request)
{
    const auto type = Audio::PayloadReads::readText (request.payload, "type");
    const auto id = Audio::PayloadReads::readText (request.payload, "id");
    // Whole-project exports are recorded under their type, and anything else under its id. For
    // example, type "track" with id "t3" drags what was recorded under "t3".
    const bool byType = type == "musicians" || type == "takes" || type == "mix";

    comp.dragFiles (byType ? type : id);
}

void exportRegion (Comp& comp, WebView::Request& request)
{
    // The immediately run lambda keeps the parsed request out of scope once its id has been copied
    // out.
    const auto outcome = [&] {
        const auto exportRequest = Audio::readExportRegion (request.payload);
        return std::pair (exportRequest.id, Audio::runExport (comp.renderer, exportRequest, getDownloadFolder(), {},
                                                              comp.renderer.cancel));
    }();
    const auto& [regionId, result] = outcome;

    if (wasCancelled (result, "region " + regionId))
        return;

    // A ready region is dragged at once, so only a failure is reported to the page.
    if (! result.isReady())
    {
        // The page hears of it the way it hears of a prepared file; a ready
        // region needs no word, its drag starts at once.
        std::cout << "Export region " << regionId << " failed: " << result.error << std::endl;
        comp.getWebView().call ("onFilePrepared", json { { "type", "region" },
                                                         { "id", regionId },
                                                         { "status", "failed" },
                                                         { "error", result.error.toStdString() } });
        return;
    }

    comp.dragFiles (regionId);
}
} // namespace TR::GUI::MusiciansApp::ExportCommands
