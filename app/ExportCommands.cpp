#include "ExportCommands.h"

#include "PayloadReads.h"

#include <iostream>
#include <stdexcept>

namespace TR::GUI::MusiciansApp::ExportCommands
{
using namespace PayloadReads;

namespace
{
    Audio::FetchOptions fetchOptions (const Comp& comp)
    {
        Audio::FetchOptions options;
        options.cancel = &comp.renderer.cancel;
        return options;
    }

    Audio::Project readProject (const Comp& comp, const json& payload)
    {
        const auto& document = readObject (payload, "exportData");

        try
        {
            return Audio::parseProject (document, fetchOptions (comp));
        }
        catch (const json::exception& e)
        {
            // The library's message names the key or type; say what it is about.
            throw std::invalid_argument (std::string ("\"exportData\" is not a usable project: ") + e.what());
        }
        catch (const std::out_of_range& e)
        {
            throw std::invalid_argument (std::string ("\"exportData\" is not a usable project: ") + e.what());
        }
    }

    juce::File getDownloadFolder()
    {
        return Audio::Preferences::getInstance()->path.get();
    }

    std::string toUTF8 (const juce::File& file) { return file.getFullPathName().toStdString(); }
} // namespace

void exportProject (Comp& comp, WebView::Request& request)
{
    const auto sources = readOptionalList (request.payload, "sources");

    const juce::ScopedLock sl (comp.renderer.lock);
    comp.renderer.sources = Audio::parseSources (sources, comp.renderer.sources, fetchOptions (comp));
}

void prepareFile (Comp& comp, WebView::Request& request)
{
    const auto& payload = request.payload;
    const auto type = readText (payload, "type");
    // Every member is checked before the project's own sources are fetched.
    readObject (payload, "exportData");
    readText (payload, "format"); // required, but the export is always WAV
    const auto id = type == "track" ? readText (payload, "id") : std::string();

    auto project = readProject (comp, payload);
    project.format = Audio::Format::wav;

    const Audio::RenderResult result { type, id };
    auto& view = comp.getWebView();

    const auto outcome = Audio::prepareExport (comp.renderer, project, type, id, getDownloadFolder(),
                                               [&view, &result] (int done, int total, const juce::File& file)
                                               {
                                                   view.call ("onExportProgress", json { { "type", result.type },
                                                                                         { "id", result.id },
                                                                                         { "done", done },
                                                                                         { "total", total },
                                                                                         { "file", toUTF8 (file) } });
                                               },
                                               comp.renderer.cancel);

    // prepareExport has released the renderer's lock by now.
    json report { { "type", result.type }, { "id", result.id } };

    if (outcome.status == Audio::ExportOutcome::Status::cancelled)
    {
        // The window is going away: there is no page left to tell.
        std::cout << "Export " << type << " cancelled (the window was closed or rebuilt); nothing of it was kept" << std::endl;
        return;
    }

    if (outcome.isReady())
    {
        report["status"] = "ready";
    }
    else
    {
        std::cout << "Export " << type << " failed: " << outcome.error << std::endl;
        report["status"] = "failed";
        report["error"] = outcome.error.toStdString();
    }

    view.call ("onFilePrepared", report);
}

void exportFile (Comp& comp, WebView::Request& request)
{
    const auto type = readText (request.payload, "type");
    const auto id = readText (request.payload, "id");
    const bool byType = type == "musicians" || type == "takes" || type == "mix";

    comp.dragFiles (byType ? type : id);
}

void exportRegion (Comp& comp, WebView::Request& request)
{
    const auto& payload = request.payload;
    readObject (payload, "exportData");
    const auto regionId = readText (payload, "regionId");
    const auto trackId = readText (payload, "trackId");

    const auto outcome = [&] {
        const auto project = readProject (comp, payload);
        return Audio::prepareRegionExport (comp.renderer, project, regionId, trackId, getDownloadFolder(),
                                           comp.renderer.cancel);
    }();

    if (outcome.status == Audio::ExportOutcome::Status::cancelled)
    {
        std::cout << "Export region " << regionId << " cancelled (the window was closed or rebuilt); nothing of it was kept" << std::endl;
        return;
    }

    if (! outcome.isReady())
    {
        // The page hears of it the way it hears of a prepared file; a ready
        // region needs no word, its drag starts at once.
        std::cout << "Export region " << regionId << " failed: " << outcome.error << std::endl;
        comp.getWebView().call ("onFilePrepared", json { { "type", "region" },
                                                         { "id", regionId },
                                                         { "status", "failed" },
                                                         { "error", outcome.error.toStdString() } });
        return;
    }

    comp.dragFiles (regionId);
}
} // namespace TR::GUI::MusiciansApp::ExportCommands
