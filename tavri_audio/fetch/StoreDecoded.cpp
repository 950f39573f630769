/*
 * Turns a fetched WAV body into a stored 24-bit file. The body is checked and opened first, and
 * only then is the file created. Frames are then copied through one reused block buffer until all
 * are done, a stop is asked for, or a write fails.
 */
#include "tavri_audio/fetch/StoreDecoded.h"

#include "tavri_audio/wav/UntrustedWav.h"
#include "tavri_audio/wav/WavWriting.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace TR::Audio
{
int createStoredFile (const juce::File& file)
{
    // O_EXCL fails when the name exists, O_NOFOLLOW refuses a symbolic link at the name, 0600
    // keeps the file to its owner, and O_CLOEXEC keeps it from child processes.
    return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

juce::String notWritten (const juce::File& file, int error)
{
    return "its temporary file " + file.getFullPathName() + " could not be written ("
           + juce::String (std::strerror (error)) + ")";
}

bool storeDecoded (std::unique_ptr<juce::InputStream> body, const juce::File& file,
                   const std::function<bool()>& shouldStop, juce::String& problem)
{
    WavLayout layout;
    const auto reader = openUntrustedWav (std::move (body), layout, problem);
    if (reader == nullptr)
        return false;

    // Created only after the body was accepted, so a refused body leaves no file behind.
    const auto fd = createStoredFile (file);
    if (fd < 0)
    {
        problem = notWritten (file, errno);
        return false;
    }

    // Mono and stereo packed straight from the floats, more channels through
    // the library's writer; RF64 past 4 GiB either way, a few megabytes held.
    WavBlockWriter out (fd, layout.numChannels, (double) layout.sampleRate, layout.numFrames);
    const int blockFrames = out.getMaxBlock();
    juce::AudioBuffer<float> block (layout.numChannels, blockFrames);

    for (std::int64_t done = 0; done < layout.numFrames;)
    {
        if (shouldStop())
        {
            problem = "the fetch was abandoned";
            out.finish();
            return false;
        }

        // The last block is shorter: 10000 frames in 4096-frame blocks go as 4096, 4096 and 1808.
        const auto count = (int) std::min<std::int64_t> (blockFrames, layout.numFrames - done);
        // Reads past what arrived give silence, so no block is left unset.
        reader->read (block.getArrayOfWritePointers(), layout.numChannels, done, count);
        if (! out.write (block.getArrayOfReadPointers(), count))
        {
            // finish() is still called here so that its error number can describe the failure.
            problem = notWritten (file, out.finish().error);
            return false;
        }
        done += count;
    }

    if (const auto result = out.finish(); ! result.ok)
    {
        problem = notWritten (file, result.error);
        return false;
    }
    return true;
}
} // namespace TR::Audio
