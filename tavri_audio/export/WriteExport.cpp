/*
 * Renders an ExportPlan into WAV files. writeExport creates every file up front. It then either
 * mixes one rendered file a block at a time on all cores, or writes whole files, one per pipeline
 * slot. Created owns the new files and their descriptors: until kept is set at the very end, its
 * destructor removes every file, so any exception leaves none behind. Rendered files are mixed
 * from TrackBlocks over the shared decodes, while a region cut copies a slice of a stored source
 * in its own channel count.
 */
#include "tavri_audio/export/WriteExport.h"

#include "tavri_audio/export/ExportFailure.h"
#include "tavri_audio/render/OrderedPipeline.h"
#include "tavri_audio/render/TrackBlocks.h"
#include "tavri_audio/wav/PackedWavFile.h"
#include "tavri_audio/wav/WavWriting.h"

#include <unistd.h>

namespace TR::Audio
{
namespace
{
    // The timeline is cut into blocks of the size PackedWavFile writes; framesIn and the block
    // counts are derived from it.
    constexpr int blockFrames = PackedWavFile::framesPerBlock;

    // The message names the file, the bytes written against the bytes expected, and the system
    // error.
    [[noreturn]] void failWriting (const juce::File& file, int error, std::int64_t written, std::int64_t expected)
    {
        throw ExportFailure ("Could not write " + file.getFullPathName() + " ("
                             + juce::File::descriptionOfSizeInBytes (written) + " written of "
                             + juce::File::descriptionOfSizeInBytes (expected) + "): " + describeFileError (error));
    }

    /** The files one call created; whatever is still here when it ends is removed. */
    struct Created
    {
        explicit Created (ExportFolder& f) : folder (f) {}

        ~Created()
        {
            // Descriptors still held here were never taken by a writer, so they are closed before
            // the files are removed.
            for (auto& created : files)
            {
                if (created.descriptor >= 0)
                    ::close (created.descriptor);
                if (! kept)
                    folder.remove (created.file);
            }
        }

        /** The descriptor goes to a writer, which closes it. */
        int take (size_t i) { return std::exchange (files[i].descriptor, -1); }

        ExportFolder& folder;
        std::vector<CreatedFile> files;
        bool kept = false;
    };

    std::int64_t framesIn (std::int64_t total, std::int64_t block)
    {
        // The frames in block number `block`. For example, with total = 2 * blockFrames + 100,
        // block 2 has 100 frames. Callers only ask for blocks that start before total, so the
        // result is never negative.
        return std::min<std::int64_t> (blockFrames, total - block * blockFrames);
    }

    /** Mixes the tracks into the block, cleared first: the same floats, added
        in the same order, as adding each track into a silent whole buffer. */
    void renderBlock (const std::vector<std::unique_ptr<TrackBlocks>>& tracks, juce::AudioBuffer<float>& part,
                      std::int64_t start)
    {
        // Cleared because block buffers are reused from one block to the next.
        part.clear();
        for (const auto& track : tracks)
            track->addTo (part, start);
    }

    std::vector<std::unique_ptr<TrackBlocks>> openTracks (const PlannedFile& file, SharedDecodes& decoded)
    {
        std::vector<std::unique_ptr<TrackBlocks>> tracks;
        for (const auto* track : file.tracks)
            tracks.push_back (std::make_unique<TrackBlocks> (*track, decoded));
        return tracks;
    }

    /** The cut's frames from `start` on into the block, with the floats a whole decode gives. */
    bool readCutBlock (const SourceCut& cut, juce::AudioBuffer<float>& block, std::int64_t start)
    {
        if (cut.direct == nullptr)
            return readSliceBlock (*cut.reader, cut.slice, block, start);

        // Added once at a gain of 1 to silence: the same floats as the reader's.
        block.clear();
        // The span is the part of the block that the slice's source frames cover. An empty span
        // leaves the block silent and counts as a successful read.
        const auto span = placeSliceBlock (cut.slice, cut.direct->getNumFrames(), start, block.getNumSamples());
        if (span.end <= span.first)
            return true;

        float* dest[2] = {};
        // Only the first two channels get pointers; the destination array holds two entries.
        for (int k = 0; k < std::min (2, block.getNumChannels()); ++k)
            dest[k] = block.getWritePointer (k, (int) (span.first - start));
        return cut.direct->addFrames (dest, block.getNumChannels(), span.sourceFirst, (int) (span.end - span.first), 1.0f);
    }

    /** A slice of a stored source, read and written a block at a time in all its channels. */
    void writeCut (const ExportPlan& plan, const SourceCut& cut, const juce::File& file, int fd,
                   const Threads::Cancellation& cancel)
    {
        // The channel count comes from the source reader, so a cut keeps all its channels, while
        // rendered files are always stereo.
        const auto channels = (int) cut.reader->numChannels;
        WavBlockWriter out (fd, channels, plan.sampleRate, cut.slice.length);
        // The buffer never exceeds the writer's largest block or the slice. A zero-length slice
        // gives an empty buffer, and the loop does not run.
        juce::AudioBuffer<float> block (channels, (int) std::min<std::int64_t> (out.getMaxBlock(), cut.slice.length));
        for (std::int64_t start = 0; start < cut.slice.length; start += block.getNumSamples())
        {
            cancel.check();
            // The part uses the block's memory without copying; only the last part is shorter.
            juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), channels,
                                           (int) std::min<std::int64_t> (block.getNumSamples(), cut.slice.length - start));
            if (! readCutBlock (cut, part, start))
                throw ExportFailure ("Could not read the region's audio from " + cut.source->file.getFile().getFullPathName()
                                     + ": export the project again to fetch its sources anew");
            // A failed write stops the loop, and finish then reports the error with the byte
            // counts.
            if (! out.write (part.getArrayOfReadPointers(), part.getNumSamples()))
                break;
        }

        if (const auto result = out.finish(); ! result.ok)
            failWriting (file, result.error, result.written, result.expected);
    }

    /** One file on this thread, block after block (its siblings render on other cores). */
    void writeWholeFile (const ExportPlan& plan, const PlannedFile& planned, const juce::File& file, int fd,
                         SharedDecodes& decoded, juce::AudioBuffer<float>& block, const Threads::Cancellation& cancel)
    {
        // A region cut is copied from its source; no tracks are mixed.
        if (planned.cut)
        {
            writeCut (plan, *planned.cut, file, fd, cancel);
            return;
        }

        const auto tracks = openTracks (planned, decoded);
        // Rendered files are always two channels at the plan's sample rate and length.
        PackedWavFile out (fd, 2, plan.sampleRate, plan.numFrames);
        for (std::int64_t b = 0; b * blockFrames < plan.numFrames; ++b)
        {
            cancel.check();
            juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 2, (int) framesIn (plan.numFrames, b));
            renderBlock (tracks, part, b * blockFrames);
            if (! out.write (part.getArrayOfReadPointers(), part.getNumSamples()))
                break;
        }

        if (! out.finish())
            failWriting (file, out.getError(), out.getBytesWritten(), PackedWavFile::getFileSize (2, plan.numFrames));
    }

    /** Several files, one per core at a time, reported in export order. */
    void writeFilesOnAllCores (const ExportPlan& plan, Created& created, SharedDecodes& decoded,
                               const ExportProgress& progress, const Threads::Cancellation& cancel)
    {
        // One buffer per pipeline slot, allocated the first time that slot is used.
        std::vector<juce::AudioBuffer<float>> blocks ((size_t) getCoreCount());
        // The second callback runs for each file in export order, so progress counts 1 to n in
        // order even when files finish out of order.
        runOrderedPipeline (
            (int) plan.files.size(), (int) blocks.size(),
            [&] (int slot, int i) {
                auto& block = blocks[(size_t) slot];
                if (block.getNumChannels() == 0)
                    block.setSize (2, blockFrames);

                const auto& planned = plan.files[(size_t) i];
                // take hands the descriptor to the file's writer, which closes it.
                writeWholeFile (plan, planned, created.files[(size_t) i].file, created.take ((size_t) i), decoded, block, cancel);
                // The file's track uses are released once it is written, matching the addUser
                // calls made before the export.
                for (const auto* track : planned.tracks)
                    decoded.release (*track);
            },
            [&] (int, int i) {
                if (progress)
                    progress (i + 1, (int) plan.files.size(), created.files[(size_t) i].file);
            });
    }

    /** One rendered file whose blocks are mixed on all cores and written here in order. */
    void writeOneFileOnAllCores (const ExportPlan& plan, Created& created, SharedDecodes& decoded,
                                 const ExportProgress& progress, const Threads::Cancellation& cancel)
    {
        const auto& file = created.files[0].file;
        const auto tracks = openTracks (plan.files[0], decoded);
        PackedWavFile out (created.take (0), 2, plan.sampleRate, plan.numFrames);

        // The number of blocks in flight is bounded by the number of slots; each slot's buffer is
        // reused once its block has been written.
        std::vector<juce::AudioBuffer<float>> blocks ((size_t) getCoreCount() + 1);
        runOrderedPipeline (
            (int) ((plan.numFrames + blockFrames - 1) / blockFrames), (int) blocks.size(),
            [&] (int slot, int i) {
                // Cancellation is checked only as each block starts to render.
                cancel.check();
                auto& block = blocks[(size_t) slot];
                if (block.getNumChannels() == 0)
                    block.setSize (2, blockFrames);

                juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 2, (int) framesIn (plan.numFrames, i));
                renderBlock (tracks, part, (std::int64_t) i * blockFrames);
            },
            [&] (int slot, int i) {
                // Blocks are written in timeline order. A failed write throws here at once, where
                // writeWholeFile breaks and leaves the report to finish.
                if (! out.write (blocks[(size_t) slot].getArrayOfReadPointers(), (int) framesIn (plan.numFrames, i)))
                    failWriting (file, out.getError(), out.getBytesWritten(), PackedWavFile::getFileSize (2, plan.numFrames));
            });

        if (! out.finish())
            failWriting (file, out.getError(), out.getBytesWritten(), PackedWavFile::getFileSize (2, plan.numFrames));

        // A single rendered file reports progress only once, after finish has succeeded.
        if (progress)
            progress (1, 1, file);
    }
} // namespace

std::vector<juce::File> writeExport (const ExportPlan& plan, ExportFolder& folder, SharedDecodes& decoded,
                                     const ExportProgress& progress, const Threads::Cancellation& cancel)
{
    Created created (folder);
    // Files are created one by one in export order, with a cancellation check before each, so
    // their numbering follows that order.
    for (const auto& planned : plan.files)
    {
        cancel.check();
        created.files.push_back (folder.create (planned.stem, plan.extension));
    }

    // A single cut still goes through the per-file path; only a single rendered file is split into
    // blocks across cores.
    if (plan.files.size() == 1 && ! plan.files[0].cut)
        writeOneFileOnAllCores (plan, created, decoded, progress, cancel);
    else
        writeFilesOnAllCores (plan, created, decoded, progress, cancel);

    // Set only after every file was written and finished; the destructor then removes nothing, and
    // every descriptor has already been taken.
    created.kept = true;
    std::vector<juce::File> files;
    for (const auto& c : created.files)
        files.push_back (c.file);
    return files;
}
} // namespace TR::Audio
