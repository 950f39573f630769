#pragma once

#include "tavri_audio/model/Project.h"
#include "tavri_audio/wav/AudioFile.h"

#include <memory>
#include <string>
#include <vector>

namespace TR::Audio
{
/** One file of an export: its name and what goes into it. */
struct PlannedFile
{
    juce::String stem;                       ///< one safe path component, without the extension
    std::vector<const Track*> tracks;        ///< mixed in this order into a stereo file of the project's length, or
    std::shared_ptr<const AudioFile> audio;  ///< written as it is (a region)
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

/** The one take-named file of a region export: the region's slice (from the
    track's first region with a positive length) of the audio in `source`,
    at the project's rate; the source's samples are taken over. Throws ExportFailure when there is no such track or
    the audio is missing or empty. */
ExportPlan planRegionExport (const Project& project, const std::string& trackId, AudioFile* source);
} // namespace TR::Audio
