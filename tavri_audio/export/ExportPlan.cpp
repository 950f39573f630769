/*
 * Decides which files an export will write, and how large they will be, before anything is
 * rendered. planExport builds named entries whose track pointers point into the project: one per
 * track, or one mix of all tracks. planRegionExport opens a reader on a cached source and plans a
 * single cut of it. Both start from emptyPlan, which copies the project's format extension, rate
 * and length, and getBytes sums the WAV sizes of whatever was planned.
 */
#include "tavri_audio/export/ExportPlan.h"

#include "tavri_audio/export/ExportFailure.h"
#include "tavri_audio/naming/FileNames.h"
#include "tavri_audio/naming/SafeName.h"
#include "tavri_audio/model/Limits.h"
#include "tavri_audio/wav/DefaultFormatManager.h"
#include "tavri_audio/wav/WavWriting.h"

namespace TR::Audio
{
namespace
{
    juce::String fromUTF8 (const std::string& s) { return juce::String::fromUTF8 (s.c_str()); }

    ExportPlan emptyPlan (const Project& project)
    {
        ExportPlan plan;
        plan.extension = getExtension (project.format);
        plan.sampleRate = project.sampleRate;
        plan.numFrames = project.length;
        return plan;
    }
} // namespace

// A cut is sized by its source's channel count and slice length; every rendered file counts as
// stereo over numFrames, e.g. "musicians" with three tracks gives three times getWavFileSize (2,
// numFrames).
std::int64_t ExportPlan::getBytes() const
{
    std::int64_t bytes = 0;
    for (const auto& file : files)
        bytes += file.cut ? getWavFileSize ((int) file.cut->reader->numChannels, file.cut->slice.length)
                          : getWavFileSize (2, numFrames);
    return bytes;
}

std::string getExportKey (const std::string& type, const std::string& trackId)
{
    // Tracks are keyed by their id, so each track has its own key, while every other type is its
    // own key.
    return type == "track" ? trackId : type;
}

ExportPlan planExport (const Project& project, const std::string& type, const std::string& trackId)
{
    auto plan = emptyPlan (project);
    // A take is named by getTakeTrackName, a full file by the track file name plus "_Full"; both
    // pass through makeSafeName, and each file holds only its own track and no cut.
    const auto fileFor = [&] (const Track& track, bool take) {
        return PlannedFile { makeSafeName (take ? getTakeTrackName (track, project) : getTrackFileName (track, project) + "_Full"),
                             { &track }, std::nullopt };
    };

    // One file per track, in the order of the project's tracks map.
    if (type == "musicians" || type == "takes")
    {
        if (project.tracks.empty())
            throw ExportFailure ("The project has no tracks");
        for (const auto& [id, track] : project.tracks)
            plan.files.push_back (fileFor (track, type == "takes"));
    }
    else if (type == "track")
    {
        if (trackId.empty())
            throw ExportFailure ("No track id was given");
        const auto found = project.tracks.find (fromUTF8 (trackId));
        if (found == project.tracks.end())
            throw ExportFailure ("The project has no track \"" + fromUTF8 (trackId) + "\"");
        plan.files.push_back (fileFor (found->second, false));
    }
    else
    {
        // Any other type, known or not, becomes the single mix of all tracks.
        PlannedFile mix { makeSafeName (fromUTF8 (project.name) + "_" + "Mix"), {}, std::nullopt };
        for (const auto& [id, track] : project.tracks)
            mix.tracks.push_back (&track);
        plan.files.push_back (std::move (mix));
    }

    // Checked after the files are planned, so a missing track or an empty track list is reported
    // before a zero length.
    if (project.length <= 0)
        throw ExportFailure ("Nothing was written: the project's length is 0 samples");

    return plan;
}

ExportPlan planRegionExport (const Project& project, const std::string& trackId, const Sources& sources,
                             const std::string& regionId)
{
    auto plan = emptyPlan (project);
    // A region is always written as WAV, whatever the project's format.
    plan.extension = getExtension (Format::wav);

    const auto found = project.tracks.find (fromUTF8 (trackId));
    if (found == project.tracks.end())
        throw ExportFailure ("The project has no track \"" + fromUTF8 (trackId) + "\"");

    const auto cached = sources.items.find (fromUTF8 (regionId));
    std::shared_ptr<juce::AudioFormatReader> reader;
    if (cached != sources.items.end() && cached->second != nullptr)
        reader.reset (DefaultFormatManager::getInstance()->createReaderFor (cached->second->file.getFile()));

    // A channel count outside 1 to Limits::maxSourceChannels, or a negative length, is reported as
    // a missing source.
    if (reader == nullptr || reader->numChannels < 1 || (int) reader->numChannels > Limits::maxSourceChannels
        || reader->lengthInSamples < 0)
        throw ExportFailure ("The region's audio is not in the source cache");

    // Starts as the whole source; the first region with a positive length replaces it, e.g.
    // lengths 0 then 960 at offset 480 give {480, 960}, and later regions are ignored.
    SourceSlice slice { 0, reader->lengthInSamples };
    for (const auto& region : found->second.regions)
    {
        if (region.length > 0)
        {
            slice = { region.offset, region.length };
            break;
        }
    }

    // Only a whole source with no samples can reach this with length 0, since a chosen region's
    // length is positive.
    if (slice.length == 0)
        throw ExportFailure ("The region's audio is empty");

    // The cut keeps the Source alive and also carries openDirect's reader, which is null when the
    // file is not WAV.
    plan.files.push_back ({ makeSafeName (getTakeTrackName (found->second, project)), {},
                            SourceCut { cached->second, std::move (reader), sources.openDirect (fromUTF8 (regionId)), slice } });
    return plan;
}
} // namespace TR::Audio
