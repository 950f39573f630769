#pragma once

#include "tavri_audio/model/Project.h"
#include "tavri_common/serializing/Serializing.h"

#include <string>

namespace TR::Audio
{
/** One export as it was asked for, read once from the command's payload (by
    the app and by tavri-export alike). Describes only: nothing is fetched or
    written by reading it. */
struct ExportRequest
{
    std::string type;     ///< "mix", "musicians", "takes", "track", any other text (a mix), or "region"
    std::string id;       ///< the track of "track", the region of "region"; "" otherwise
    std::string trackId;  ///< the track holding the region, for "region"
    Project project;
    json projectSources;  ///< the project JSON's own "sources" list, null when it has none

    bool isRegion() const { return type == "region"; }

    /** Where the renderer records what the export wrote: the type, or the id
        for "track" and "region". Empty when there is no id to key it by. */
    std::string getKey() const;
};

/** A "prepareFile" payload: "type", "exportData" and "format" (read, but the
    export is always WAV), and "id" for "track". Throws std::invalid_argument
    in plain words for a missing member, a wrong JSON type or a project that
    can't be read ("\"exportData\" is not a usable project: ..."), and
    std::length_error for a negative project length. */
ExportRequest readPrepareFile (const json& payload);

/** An "exportRegion" payload: "exportData", "regionId" and "trackId"; throws like readPrepareFile. */
ExportRequest readExportRegion (const json& payload);
} // namespace TR::Audio
