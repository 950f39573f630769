#pragma once

#include "tavri_audio/cache/Sources.h"
#include "tavri_common/serializing/Serializing.h"

namespace TR::Cli
{
/** An "exportProject" source list split in two: entries to fetch over the
    network, handed to the engine's parseSources unchanged, and entries that
    name local WAV files. A local file becomes a Source as it stands (its
    temporary file is a hard link to it, or a copy where no link can be made),
    so rendering from files on disk costs no download and no re-encoding. */
struct SourceList
{
    json remote = json::object();  ///< id -> entry, for parseSources
    TR::Audio::Sources local;      ///< ready to render from
    juce::StringArray problems;    ///< one line per local entry that could not be used
    int listed = 0;                ///< entries with a non-empty url
};

/** True for a "url" that names a local file: a file:// URL or a path (no scheme). */
bool isLocalURL (const juce::String& url);

/** Splits the list (an object of id -> {"url": ...}, an array keyed "0",
    "1"..., or null). Relative paths are taken from the base folder. Throws
    std::invalid_argument for a list of another JSON type, and the json
    library's type_error for a "url" that is not a string. */
SourceList splitSources (const json& list, const juce::File& baseFolder);
} // namespace TR::Cli
