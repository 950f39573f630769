#include "tavri_audio/export/PrepareExport.h"

#include "tavri_audio/naming/FileNames.h"
#include "tavri_audio/naming/SafeName.h"
#include "tavri_audio/render/DecodeCache.h"
#include "tavri_audio/render/OrderedPipeline.h"
#include "tavri_audio/render/RegionBuffer.h"
#include "tavri_audio/render/TrackMix.h"
#include "tavri_audio/sources/WavWriting.h"

#include <iostream>

namespace TR::Audio
{
namespace
{
    juce::String fromUTF8 (const std::string& s) { return juce::String::fromUTF8 (s.c_str()); }

    /** Names, writes and counts the files of one export. */
    struct Writer
    {
        ExportResults& entry;
        juce::File folder;
        Format format;
        int total;
        const ExportProgress& progress;
        ExportOutcome outcome;
        int done = 0;

        void write (const AudioFile& audio, const juce::String& name)
        {
            const auto file = entry.getNextFile (name, folder, format);
            writeWavFile (audio, file);

            if (file.existsAsFile())
                outcome.files.push_back (file);

            if (progress)
                progress (++done, total, file);
        }

        ExportOutcome finish (const std::string& what, const juce::String& whyNothing)
        {
            if (outcome.files.empty())
            {
                outcome.error = whyNothing;
                std::cout << "Export " << what << ": " << whyNothing << std::endl;
            }
            return std::move (outcome);
        }
    };

    juce::String emptyReason (const Project& project, const juce::File& folder)
    {
        if (project.length == 0)
            return "Nothing was written: the project's length is 0 samples";
        return "Nothing could be written to " + folder.getFullPathName();
    }

    /** An empty download folder (a preferences file holding "path": "") would
        put the project folder at the root of the file system. */
    ExportOutcome checkDownloadFolder (const juce::File& downloadFolder, const std::string& what)
    {
        if (downloadFolder.getFullPathName().isNotEmpty())
            return {};

        std::cout << "Export " << what << ": no download folder is set" << std::endl;
        return { {}, "No download folder is set" };
    }
} // namespace

juce::File getExportFolder (const juce::File& downloadFolder, const Project& project)
{
    return downloadFolder.getChildFile (makeSafeName (fromUTF8 (project.name)));
}

ExportOutcome prepareExport (Renderer& renderer, Project& project, const std::string& type, const std::string& id,
                             const juce::File& downloadFolder, const ExportProgress& progress)
{
    const juce::ScopedLock sl (renderer.lock);
    if (auto refusal = checkDownloadFolder (downloadFolder, type); refusal.error.isNotEmpty())
        return refusal;

    const auto folder = getExportFolder (downloadFolder, project);

    if (type == "musicians" || type == "takes")
    {
        const bool takes = type == "takes";
        if (takes)
            for (const auto& [sourceId, source] : renderer.sources.items)
                project.sources.items[sourceId] = source;

        auto& entry = renderer.exports[type];
        entry.files.clear();
        Writer writer { entry, folder, project.format, (int) project.tracks.size(), progress, {} };
        SharedDecodes decoded (takes ? project.sources : renderer.sources);
        std::vector<const std::pair<const juce::String, Track>*> order;
        for (const auto& item : project.tracks)
        {
            order.push_back (&item);
            decoded.addUser (item.second);
        }

        // One reusable project-length buffer per track in flight; tracks
        // render on all cores and are named and written here, in order.
        std::vector<AudioFile> buffers ((size_t) getCoreCount());

        runOrderedPipeline (
            (int) order.size(), (int) buffers.size(),
            [&] (int slot, int i) {
                auto& audio = buffers[(size_t) slot];
                if (audio.buffer.getNumChannels() == 0)
                    audio = project.getFullProjectAudioFile();
                else
                    audio.buffer.clear();

                const auto& track = order[(size_t) i]->second;
                trackToBuffer (audio.buffer, decoded, track);
                decoded.release (track);
            },
            [&] (int slot, int i) {
                const auto& track = order[(size_t) i]->second;
                writer.write (buffers[(size_t) slot], takes ? getTakeTrackName (track, project)
                                                            : getTrackFileName (track, project) + "_Full");
            });

        return writer.finish (type, project.tracks.empty() ? juce::String ("The project has no tracks")
                                                           : emptyReason (project, folder));
    }

    if (type == "track")
    {
        if (id.empty())
        {
            std::cout << "Export track: no track id was given" << std::endl;
            return { {}, "No track id was given" };
        }

        auto& entry = renderer.exports[id];
        entry.files.clear();
        Writer writer { entry, folder, project.format, 1, progress, {} };
        const auto trackId = fromUTF8 (id);
        const auto found = project.tracks.find (trackId);

        if (found == project.tracks.end())
            return writer.finish (type, "The project has no track \"" + trackId + "\"");

        DecodeCache decoded (renderer.sources);
        writer.write (project.renderTrack (decoded, trackId), getTrackFileName (found->second, project) + "_Full");
        return writer.finish (type, emptyReason (project, folder));
    }

    auto& entry = renderer.exports[type];
    entry.files.clear();
    Writer writer { entry, folder, project.format, 1, progress, {} };

    auto mix = project.getFullProjectAudioFile();
    SharedDecodes decoded (renderer.sources);
    std::vector<const Track*> order;
    for (const auto& [trackId, track] : project.tracks)
    {
        order.push_back (&track);
        decoded.addUser (track);
    }

    // Sources decode on all cores, a few tracks ahead; tracks are added into
    // the mix here, one after another, so every sample sums in the same order.
    std::vector<std::vector<std::shared_ptr<const AudioFile>>> held ((size_t) getCoreCount() + 1);

    runOrderedPipeline (
        (int) order.size(), (int) held.size(),
        [&] (int slot, int i) {
            for (const auto& region : order[(size_t) i]->regions)
                if (region.length > 0)
                    held[(size_t) slot].push_back (decoded.get (region.source));
        },
        [&] (int slot, int i) {
            trackToBuffer (mix.buffer, decoded, *order[(size_t) i]);
            decoded.release (*order[(size_t) i]);
            held[(size_t) slot].clear();
        });

    writer.write (mix, fromUTF8 (project.name) + "_" + "Mix");
    return writer.finish (type, emptyReason (project, folder));
}

ExportOutcome prepareRegionExport (Renderer& renderer, const Project& project, const std::string& regionId,
                                   const std::string& trackId, const juce::File& downloadFolder)
{
    const juce::ScopedLock sl (renderer.lock);
    if (auto refusal = checkDownloadFolder (downloadFolder, "region " + regionId); refusal.error.isNotEmpty())
        return refusal;

    auto& entry = renderer.exports[regionId];
    entry.files.clear();

    AudioFile audio;
    audio.bitDepth = 32;
    audio.sampleRate = project.sampleRate;

    // Only the samples are taken over, not the source's own rate or depth.
    if (auto cached = renderer.sources.getSource (fromUTF8 (regionId)))
        audio.buffer = std::move (cached->buffer);

    const auto found = project.tracks.find (fromUTF8 (trackId));
    const auto folder = getExportFolder (downloadFolder, project);
    const ExportProgress none;
    Writer writer { entry, folder, Format::wav, 1, none, {} };

    if (found == project.tracks.end())
        return writer.finish ("region " + regionId, "The project has no track \"" + fromUTF8 (trackId) + "\"");

    for (const auto& region : found->second.regions)
    {
        if (region.length > 0)
        {
            audio.buffer = createRegionBuffer (audio.buffer, region);
            break;
        }
    }

    writer.write (audio, getTakeTrackName (found->second, project));
    return writer.finish ("region " + regionId, audio.buffer.getNumChannels() == 0
                                                    ? juce::String ("The region's audio is not in the source cache")
                                                    : juce::String ("The region's audio is empty"));
}
} // namespace TR::Audio
