#include "tavri_audio/export/PrepareExport.h"

#include "tavri_audio/naming/FileNames.h"
#include "tavri_audio/naming/SafeName.h"
#include "tavri_audio/render/DecodeCache.h"
#include "tavri_audio/model/Limits.h"
#include "tavri_audio/render/OrderedPipeline.h"
#include "tavri_audio/render/TrackBlocks.h"
#include "tavri_audio/wav/PackedWavFile.h"
#include "tavri_audio/render/RegionBuffer.h"
#include "tavri_audio/render/TrackMix.h"
#include "tavri_audio/wav/WavWriting.h"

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

        /** Takes the next file name for a file written later, and holds it
            with an empty file so the names after it count on from it. */
        juce::File reserve (const juce::String& name)
        {
            const auto file = entry.getNextFile (name, folder, format);
            file.create();
            return file;
        }

        /** Reserves the name, has `render` write the file and reports it; a
            render that throws leaves neither the file nor its listing. */
        template <typename Render>
        void writeReserved (const juce::String& name, Render&& render)
        {
            const auto file = reserve (name);
            try
            {
                render (file);
            }
            catch (...)
            {
                file.deleteFile();
                entry.files.resize ((size_t) done);
                throw;
            }
            written (file);
        }

        /** A reserved file is written (or failed): counts and reports it. */
        void written (const juce::File& file)
        {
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

    /** Writes the track's mix as a stereo 24-bit WAV, block by block. */
    void writeTrackInBlocks (const Project& project, const Track& track, SharedDecodes& decoded,
                             juce::AudioBuffer<float>& block, const juce::File& file)
    {
        const TrackBlocks blocks (track, decoded);
        PackedWavFile out (file, 2, project.sampleRate, project.length);
        if (! out.openedOk())
        {
            std::cout << "Could not open " << file.getFullPathName() << " for writing" << std::endl;
            return;
        }

        for (std::int64_t start = 0; start < project.length; start += block.getNumSamples())
        {
            const auto count = (int) std::min<std::int64_t> (block.getNumSamples(), project.length - start);
            juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 2, count);
            blocks.render (part, start);
            if (! out.write (part.getArrayOfReadPointers(), count))
                break;
        }

        if (! out.finish())
            std::cout << "Writing " << file.getFullPathName() << " failed part-way" << std::endl;
    }

    /** Writes the mix of the tracks as a stereo 24-bit WAV: blocks of the
        timeline are mixed on all cores, each adding the tracks in the order
        the whole-buffer mix adds them, and written here in order. */
    void writeMixInBlocks (const Project& project, const std::vector<std::unique_ptr<TrackBlocks>>& tracks,
                           const juce::File& file)
    {
        PackedWavFile out (file, 2, project.sampleRate, project.length);
        if (! out.openedOk())
        {
            std::cout << "Could not open " << file.getFullPathName() << " for writing" << std::endl;
            return;
        }

        constexpr auto blockFrames = PackedWavFile::framesPerBlock;
        const auto frames = [&] (int i) {
            return (int) std::min<std::int64_t> (blockFrames, project.length - (std::int64_t) i * blockFrames);
        };

        std::vector<juce::AudioBuffer<float>> blocks ((size_t) getCoreCount() + 1);
        bool ok = true;
        runOrderedPipeline (
            (int) ((project.length + blockFrames - 1) / blockFrames), (int) blocks.size(),
            [&] (int slot, int i) {
                auto& block = blocks[(size_t) slot];
                if (block.getNumChannels() == 0)
                    block.setSize (2, blockFrames);

                juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 2, frames (i));
                part.clear();
                for (const auto& track : tracks)
                    track->addTo (part, (std::int64_t) i * blockFrames);
            },
            [&] (int slot, int i) {
                ok = ok && out.write (blocks[(size_t) slot].getArrayOfReadPointers(), frames (i));
            });

        if (! out.finish())
            std::cout << "Writing " << file.getFullPathName() << " failed part-way" << std::endl;
    }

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

        if (project.length > 0 && project.length <= Limits::maxSamples)
        {
            // Names are taken here in export order (each held by an empty
            // file); tracks then render and write on all cores, a block of
            // the timeline at a time, and are reported here in order.
            std::vector<juce::File> files;
            for (const auto* item : order)
                files.push_back (writer.reserve (takes ? getTakeTrackName (item->second, project)
                                                       : getTrackFileName (item->second, project) + "_Full"));

            std::vector<juce::AudioBuffer<float>> blocks ((size_t) getCoreCount());
            try
            {
                runOrderedPipeline (
                    (int) order.size(), (int) blocks.size(),
                    [&] (int slot, int i) {
                        auto& block = blocks[(size_t) slot];
                        if (block.getNumChannels() == 0)
                            block.setSize (2, PackedWavFile::framesPerBlock);

                        const auto& track = order[(size_t) i]->second;
                        writeTrackInBlocks (project, track, decoded, block, files[(size_t) i]);
                        decoded.release (track);
                    },
                    [&] (int, int i) { writer.written (files[(size_t) i]); });
            }
            catch (...)
            {
                // Files not reported were never meant to be there.
                for (auto i = (size_t) writer.done; i < files.size(); ++i)
                    files[i].deleteFile();
                entry.files.resize ((size_t) writer.done);
                throw;
            }
        }
        else
        {
            // Nothing to write, or a length to refuse: the whole-buffer path says so.
            std::vector<AudioFile> buffers (1);
            runOrderedPipeline (
                (int) order.size(), 1,
                [&] (int, int i) {
                    buffers[0] = project.getFullProjectAudioFile();
                    trackToBuffer (buffers[0].buffer, decoded, order[(size_t) i]->second);
                    decoded.release (order[(size_t) i]->second);
                },
                [&] (int, int i) {
                    const auto& track = order[(size_t) i]->second;
                    writer.write (buffers[0], takes ? getTakeTrackName (track, project)
                                                    : getTrackFileName (track, project) + "_Full");
                });
        }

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

        const auto name = getTrackFileName (found->second, project) + "_Full";
        if (project.length > 0 && project.length <= Limits::maxSamples)
        {
            SharedDecodes decoded (renderer.sources);
            decoded.addUser (found->second);
            juce::AudioBuffer<float> block (2, PackedWavFile::framesPerBlock);
            writer.writeReserved (name, [&] (const juce::File& file) {
                writeTrackInBlocks (project, found->second, decoded, block, file);
            });
        }
        else
        {
            // Nothing to write, or a length to refuse: the whole-buffer path says so.
            DecodeCache decoded (renderer.sources);
            writer.write (project.renderTrack (decoded, trackId), name);
        }
        return writer.finish (type, emptyReason (project, folder));
    }

    auto& entry = renderer.exports[type];
    entry.files.clear();
    Writer writer { entry, folder, project.format, 1, progress, {} };

    const auto name = fromUTF8 (project.name) + "_" + "Mix";
    SharedDecodes decoded (renderer.sources);
    std::vector<const Track*> order;
    bool inBlocks = project.length > 0 && project.length <= Limits::maxSamples;
    for (const auto& [trackId, track] : project.tracks)
    {
        order.push_back (&track);
        decoded.addUser (track);
        inBlocks = inBlocks && decoded.readsDirectly (track);
    }

    if (inBlocks)
    {
        // Every source is read from its file as the blocks need it: the
        // timeline is mixed a block at a time, with no buffer of its length.
        std::vector<std::unique_ptr<TrackBlocks>> tracks;
        for (const auto* track : order)
            tracks.push_back (std::make_unique<TrackBlocks> (*track, decoded));

        writer.writeReserved (name, [&] (const juce::File& file) { writeMixInBlocks (project, tracks, file); });
        return writer.finish (type, emptyReason (project, folder));
    }

    // Some source must be decoded whole: tracks are added into one buffer of
    // the project's length, so only the sources of the tracks in flight are held.
    auto mix = project.getFullProjectAudioFile();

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

    writer.write (mix, name);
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
