/*
 * Turns the JSON payload of a prepareFile or exportRegion message into an ExportRequest. Required
 * members are read first, then "exportData" is parsed into a Project and its optional "sources"
 * copied across. Parse errors from the JSON library or from out-of-range lookups are rethrown as
 * std::invalid_argument naming "exportData", and every request's format is set to WAV.
 */
#include "tavri_audio/export/ExportRequest.h"

#include "tavri_audio/export/PayloadReads.h"
#include "tavri_audio/model/ParseProject.h"

#include <stdexcept>

namespace TR::Audio
{
namespace
{
    using namespace PayloadReads;

    Project readProject (const json& document)
    {
        try
        {
            return parseProject (document);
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

    void readDocument (ExportRequest& request, const json& document)
    {
        request.project = readProject (document);
        request.project.format = Format::wav;
        if (const auto found = document.find ("sources"); found != document.end())
            request.projectSources = *found;
    }
} // namespace

// A track or region request is keyed by its id and any other by its type, which for the non-region
// types matches getExportKey.
std::string ExportRequest::getKey() const
{
    return type == "track" || isRegion() ? id : type;
}

ExportRequest readPrepareFile (const json& payload)
{
    ExportRequest request;
    request.type = readText (payload, "type");
    // Every member is checked before the project is read.
    const auto& document = readObject (payload, "exportData");
    // Read only so that a missing or non-text format is rejected like any other required member;
    // its value is ignored.
    readText (payload, "format"); // required, but the export is always WAV
    if (request.type == "track")
        request.id = readText (payload, "id");

    readDocument (request, document);
    return request;
}

ExportRequest readExportRegion (const json& payload)
{
    ExportRequest request;
    request.type = "region";
    // Both ids are required for a region, and the type is set here rather than read from the
    // payload.
    const auto& document = readObject (payload, "exportData");
    request.id = readText (payload, "regionId");
    request.trackId = readText (payload, "trackId");

    readDocument (request, document);
    return request;
}
} // namespace TR::Audio
