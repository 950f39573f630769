/*
 * Keeps a 24-bit PCM WAV file open by descriptor and adds ranges of its frames, times a gain, into
 * float channels. open() first finds the data layout with findPcm24Layout and the library's
 * reader, then opens its own read-only descriptor, which the destructor closes. addFrames reads
 * with pread at absolute offsets, so it keeps no file position and can stay const.
 */
#include "tavri_audio/sources/Pcm24File.h"

#include "tavri_audio/sources/DirectPcm24.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace TR::Audio
{
namespace
{
    /** Reads exactly `size` bytes at `offset` (pread may return less). */
    bool readAt (int fd, std::uint8_t* into, std::size_t size, std::int64_t offset)
    {
        while (size > 0)
        {
            const auto got = ::pread (fd, into, size, (off_t) offset);
            // An interrupted call is retried; any other error, or 0 at the end of the file, fails
            // the whole read.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;

            into += got;
            size -= (std::size_t) got;
            offset += got;
        }
        return true;
    }
} // namespace

std::shared_ptr<const Pcm24File> Pcm24File::open (const juce::File& file, const juce::AudioFormatReader& reader)
{
    juce::FileInputStream in (file);
    const auto layout = in.openedOk() ? findPcm24Layout (in, reader) : std::nullopt;
    if (! layout)
        return nullptr;

    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    // The file is handed out as shared const, so its descriptor stays open as long as any holder
    // keeps it.
    return std::shared_ptr<const Pcm24File> (new Pcm24File (fd, *layout));
}

Pcm24File::Pcm24File (int descriptor, WavLayout fileLayout) : fd (descriptor), layout (fileLayout) {}

Pcm24File::~Pcm24File() { ::close (fd); }

bool Pcm24File::addFrames (float* const* dest, int numDest, std::int64_t first, int count, float gain) const
{
    jassert (first >= 0 && first + count <= layout.numFrames);
    // With no destination channels there is nothing to add, which counts as success.
    if (numDest < 1)
        return true;

    // Small chunks, so the bytes are still in the nearest cache when they are converted.
    constexpr int chunkFrames = 4096;
    const int channels = layout.numChannels;
    const int frameBytes = channels * 3;
    // Sized for stereo (4096 frames of 6 bytes plus 4 spare); a mono file uses only half of it.
    std::uint8_t bytes[chunkFrames * 6 + 4]; // a spare byte for the last four-byte load

    for (int done = 0; done < count;)
    {
        const auto n = std::min (chunkFrames, count - done);
        // The offset of frame first + done: in a stereo file, frame 10 starts at dataOffset + 60.
        if (! readAt (fd, bytes, (std::size_t) (n * frameBytes), layout.dataOffset + (first + done) * frameBytes))
            return false;

        // Zeroes the bytes after the chunk, so the load at the last sample reads defined bytes.
        std::memset (bytes + n * frameBytes, 0, 4);
        const auto* p = bytes;
        if (channels == 2 && numDest >= 2)
        {
            auto* left = dest[0] + done;
            auto* right = dest[1] + done;
            for (int i = 0; i < n; ++i, p += 6)
            {
                left[i] += pcm24ToFloat (p) * gain;
                right[i] += pcm24ToFloat (p + 3) * gain;
            }
        }
        else
        {
            // One channel in common: the first.
            auto* out = dest[0] + done;
            // p steps a whole frame, so a stereo file mixed into a single destination adds only
            // its left samples.
            for (int i = 0; i < n; ++i, p += frameBytes)
                out[i] += pcm24ToFloat (p) * gain;
        }

        done += n;
    }
    return true;
}
} // namespace TR::Audio
