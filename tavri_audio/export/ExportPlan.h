#pragma once

#include "tavri_audio/cache/Sources.h"
#include "tavri_audio/model/Project.h"
#include "tavri_audio/render/RegionBuffer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TR::Audio
{
/** A slice of a stored source written as it is, all its channels, read a
    block at a time. The reader is the one a decode of the source would use;
    only the thread writing the file reads from it. */
struct SourceCut
{
    std::shared_ptr<const Source> source;            ///< kept alive while the file is written
    std::shared_ptr<juce::AudioFormatReader> reader; ///< on the source's file
    std::shared_ptr<const Pcm24File> direct;         ///< the same file read faster, when its kind allows
    SourceSlice slice;
};

/** One file of an export: its name and what goes into it. */
struct PlannedFile
{
    juce::String stem;                ///< one safe path component, without the extension
    std::vector<const Track*> tracks; ///< mixed in this order into a stereo file of the project's length, or
    std::optional<SourceCut> cut;     ///< a region's audio (written at the project's rate)
};

/** The files one export will write, in export order. Points into the
    project, which must outlive it. */
struct ExportPlan
{
    std::vector<PlannedFile> files;
    juce::String extension = ".wav";
    double sampleRate = 48000.0;
    std::int64_t numFrames = 0;  ///< of the rendered files

    /** Bytes of every file once written. */
    std::int64_t getBytes() const;
};

/** The export key of a "prepareFile" type: the type itself, except the
    track id for "track". */
std::string getExportKey (const std::string& type, const std::string& trackId);

/** The files a "prepareFile" of this type writes: every track in full
    ("musicians", "<track file name>_Full"), every track as a take ("takes"),
    the one track ("track", "_Full"), or the mix of every track for any other
    type ("<project>_Mix"). Throws ExportFailure, in plain words, when there
    is nothing to write (no tracks, no such track, a length of 0). */
ExportPlan planExport (const Project& project, const std::string& type, const std::string& trackId);

/** The one take-named file of a region export: the slice that the track's
    first region with a positive length cuts (the whole audio when none does)
    of the source cached under the region id, at the project's rate. Only the
    source's header is read here. Throws ExportFailure when there is no such
    track, or the audio is missing, unreadable or empty. */
ExportPlan planRegionExport (const Project& project, const std::string& trackId, const Sources& sources,
                             const std::string& regionId);
} // namespace TR::Audio
