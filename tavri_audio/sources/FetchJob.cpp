#include "tavri_audio/sources/FetchJob.h"

#include "tavri_audio/sources/Download.h"
#include "tavri_audio/sources/PackedWavFile.h"
#include "tavri_audio/sources/UntrustedWav.h"
#include "tavri_audio/sources/WavWriting.h"

#include <cstring>
#include <iostream>

namespace TR::Audio
{
namespace
{
    enum class Direct
    {
        notApplicable,
        written,
        failed
    };

    /** A mono or stereo 24-bit PCM body is stored straight from its sample
        bytes: each sample goes through the same int -> float -> 24-bit steps
        as decoding it to float and writing that, one block at a time instead
        of through a float copy of the whole source. Other bodies (and bodies
        whose header does not check out, so the usual path reports why) are
        not applicable. */
    Direct storeDirectly (juce::InputStream& in, const juce::File& target)
    {
        juce::String problem;
        const auto layout = checkWavHeader (in, problem);
        if (! layout || layout->isFloat || layout->bitsPerSample != 24 || layout->numChannels > 2 || layout->numFrames < 1)
            return Direct::notApplicable;

        const auto channels = layout->numChannels;
        const auto frameBytes = channels * 3;
        constexpr int blockFrames = PackedWavFile::framesPerBlock;
        // One spare byte: samples are loaded four bytes at a time.
        juce::HeapBlock<std::uint8_t> bytes ((size_t) blockFrames * (size_t) frameBytes + 1, true);
        juce::AudioBuffer<float> floats (channels, blockFrames);
        juce::HeapBlock<int> ints ((size_t) blockFrames);

        PackedWavFile out (target, channels, (double) layout->sampleRate, layout->numFrames);
        if (! out.openedOk() || ! in.setPosition (layout->dataOffset))
            return Direct::failed;

        for (std::int64_t done = 0; done < layout->numFrames;)
        {
            const auto count = (int) std::min<std::int64_t> (blockFrames, layout->numFrames - done);
            if (in.read (bytes.get(), count * frameBytes) != count * frameBytes)
                return Direct::failed;

            for (int c = 0; c < channels; ++c)
            {
                // The reader's steps: 24 bits to the top of an int, then int to float.
                const auto* p = bytes.get() + c * 3;
                for (int i = 0; i < count; ++i, p += frameBytes)
                {
                    std::uint32_t word;
                    std::memcpy (&word, p, 4);
                    ints[i] = (int) (juce::ByteOrder::swapIfBigEndian (word) << 8);
                }

                juce::FloatVectorOperations::convertFixedToFloat (floats.getWritePointer (c), ints.get(),
                                                                  1.0f / static_cast<float> (0x7fffffff), count);
            }

            if (! out.write (floats.getArrayOfReadPointers(), count))
                return Direct::failed;
            done += count;
        }

        return out.finish() ? Direct::written : Direct::failed;
    }
} // namespace

FetchJob::FetchJob (std::shared_ptr<FetchState> s, juce::String sourceId, juce::String sourceURL, FetchOptions o)
    : juce::ThreadPoolJob ("Fetch " + sourceId), state (std::move (s)), id (std::move (sourceId)),
      url (std::move (sourceURL)), options (o)
{
}

juce::ThreadPoolJob::JobStatus FetchJob::runJob()
{
    try
    {
        fetch();
    }
    catch (const std::exception& e)
    {
        std::cout << "Source " << id << " from " << url << " not used: " << e.what() << std::endl;
    }

    return jobHasFinished;
}

void FetchJob::fetch()
{
    if (url.isEmpty())
        return;

    AudioFile audio;
    juce::String problem;
    auto source = std::make_shared<Source> (url);
    auto direct = Direct::notApplicable;
    {
        juce::TemporaryFile bodyFile;
        DownloadTarget body;
        body.file = bodyFile.getFile();
        const auto openBody = [&]() -> std::unique_ptr<juce::InputStream> {
            if (body.inMemory)
                return std::make_unique<juce::MemoryInputStream> (body.memory, false);
            return std::make_unique<juce::FileInputStream> (body.file);
        };

        // Past the download nothing blocks, but a call that has already
        // returned gets no more work done on its behalf.
        if (download (juce::URL (url), body, options, *state, [this] { return shouldExit(); }, problem)
            && ! state->isClosed())
        {
            if (auto in = openBody(); in != nullptr && (body.inMemory || static_cast<juce::FileInputStream&> (*in).openedOk()))
                direct = storeDirectly (*in, source->file.getFile());

            if (direct == Direct::notApplicable)
                audio = decodeUntrustedWav (openBody(), problem);
        }
    }

    if (direct == Direct::notApplicable)
    {
        if (audio.buffer.getNumSamples() < 1)
        {
            if (! state->isClosed())
                std::cout << "Source " << id << " from " << url << " not used: "
                          << (problem.isEmpty() ? juce::String ("it holds no samples") : problem) << std::endl;
            return;
        }

        if (state->isClosed())
            return;

        writeWavFile (audio, source->file.getFile());
        audio = {};
    }

    if (state->isClosed())
        return;

    if (direct == Direct::failed || ! source->file.getFile().existsAsFile())
    {
        std::cout << "Source " << id << " from " << url << " not used: its temporary file could not be written" << std::endl;
        return;
    }

    state->store (id, std::move (source));
}
} // namespace TR::Audio
