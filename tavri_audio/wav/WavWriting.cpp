/*
 * Writes 24-bit PCM WAV files a block at a time into an open descriptor. WavBlockWriter sends mono
 * and stereo to PackedWavFile and wider audio to JUCE's WAV writer. That writer owns and deletes
 * its DescriptorStream, so the stream reports its first errno and its furthest byte into a
 * StreamStatus that the Library keeps. Callers pass blocks no longer than getMaxBlock() to write()
 * and then call finish(), which closes the file and reports. writeWavFile drives this for a whole
 * AudioFile, and its path overload deletes the file again when writing fails.
 */
#include "tavri_audio/wav/WavWriting.h"

#include "tavri_audio/wav/PackedWavFile.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace TR::Audio
{
namespace
{
    /** What a DescriptorStream saw, kept by its creator: the library's writer owns the stream. */
    struct StreamStatus
    {
        int error = 0;
        // This is the furthest byte reached, not the sum of bytes issued, so a seek back to
        // rewrite earlier bytes does not add to it.
        juce::int64 written = 0;
    };

    /** An output stream on an open descriptor that records the first failure,
        which the library's writer would otherwise drop, and closes the
        descriptor when the writer is done with it. */
    class DescriptorStream : public juce::OutputStream
    {
    public:
        DescriptorStream (int descriptor, StreamStatus& s) : fd (descriptor), status (s) {}

        ~DescriptorStream() override
        {
            // The descriptor is closed when the writer deletes the stream, and a failed close
            // counts as a failure just like a failed write.
            if (::close (fd) != 0)
                fail (errno);
        }

        void flush() override {}
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
                return fail (errno);
            position = newPosition;
            return true;
        }

        bool write (const void* data, size_t size) override
        {
            auto* p = static_cast<const char*> (data);
            while (size > 0)
            {
                const auto n = ::write (fd, p, size);
                if (n < 0 && errno == EINTR)
                    continue;
                // A write that makes no progress would loop forever, so a result of zero bytes is
                // reported as ENOSPC.
                if (n <= 0)
                    return fail (n < 0 ? errno : ENOSPC);
                p += n;
                size -= (size_t) n;
                position += n;
                status.written = std::max (status.written, position);
            }
            return true;
        }

    private:
        bool fail (int e)
        {
            if (status.error == 0)
                status.error = e;
            return false;
        }

        int fd;
        StreamStatus& status;
        juce::int64 position = 0;
    };

} // namespace

std::int64_t getWavFileSize (int numChannels, std::int64_t numFrames)
{
    return PackedWavFile::getFileSize (numChannels, numFrames);
}

/** The library's writer on its stream, for more channels than PackedWavFile packs. */
struct WavBlockWriter::Library
{
    StreamStatus status;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool ok = true;
};

WavBlockWriter::WavBlockWriter (int fd, int channels, double sampleRate, std::int64_t numFrames)
    : declaredFrames (numFrames), numChannels (channels)
{
    if (channels <= 2)
    {
        packed = std::make_unique<PackedWavFile> (fd, channels, sampleRate, numFrames);
        return;
    }

    library = std::make_unique<Library>();
    if (fd < 0)
    {
        library->status.error = EBADF;
        library->ok = false;
        return;
    }

    // The writer owns the stream once it exists, and finishes the header when it is deleted.
    juce::WavAudioFormat wav;
    const auto layout = juce::AudioChannelSet::canonicalChannelSet (channels);
    auto stream = std::make_unique<DescriptorStream> (fd, library->status);
    library->writer.reset (wav.createWriterFor (stream.get(), sampleRate, layout, 24, {}, 0));
    if (library->writer == nullptr)
    {
        library->status.error = EINVAL;
        library->ok = false;
        return;
    }
    stream.release();
}

WavBlockWriter::~WavBlockWriter() = default;

// For example, 8 channels get a quarter of PackedWavFile::framesPerBlock, but never fewer than
// 4096 frames.
int WavBlockWriter::getMaxBlock() const
{
    // Many channels take shorter blocks, so a block's floats stay about the same size.
    return packed != nullptr ? PackedWavFile::framesPerBlock
                             : std::max (4096, 2 * PackedWavFile::framesPerBlock / numChannels);
}

bool WavBlockWriter::write (const float* const* channels, int count)
{
    jassert (count <= getMaxBlock());
    writtenFrames += count;
    if (packed != nullptr)
        return packed->write (channels, count);

    // ok is sticky: once it is false, the short-circuit skips the writer, and a stream error that
    // the writer did not report still marks the write as failed.
    library->ok = library->ok && library->writer->writeFromFloatArrays (channels, numChannels, count)
                  && library->status.error == 0;
    return library->ok;
}

WriteResult WavBlockWriter::finish()
{
    WriteResult result;
    result.expected = getWavFileSize (numChannels, declaredFrames);
    if (packed != nullptr)
    {
        result.ok = packed->finish();
        result.error = packed->getError();
        result.written = packed->getBytesWritten();
        return result;
    }

    // Deleting the writer finishes the header and deletes the stream, which closes the descriptor,
    // so status has to be read after this line.
    library->writer.reset();
    result.error = library->status.error;
    result.written = library->status.written;
    // A frame count that differs from the declared one leaves a header that disagrees with the
    // data, so it fails even without an errno; EIO then stands for it.
    result.ok = library->ok && result.error == 0 && writtenFrames == declaredFrames;
    if (! result.ok && result.error == 0)
        result.error = EIO;
    return result;
}

WriteResult writeWavFile (const AudioFile& audio, int fd)
{
    const auto& buffer = audio.buffer;
    const auto numFrames = buffer.getNumSamples(), numChannels = buffer.getNumChannels();

    // No channels would make a header with a zero block alignment: no file either.
    if (fd < 0 || numFrames == 0 || numChannels == 0)
    {
        WriteResult result;
        result.expected = getWavFileSize (numChannels, numFrames);
        result.error = fd < 0 ? EBADF : EINVAL;
        if (fd >= 0)
            ::close (fd);
        return result;
    }

    WavBlockWriter out (fd, numChannels, audio.sampleRate, numFrames);
    std::vector<const float*> channels ((size_t) numChannels);
    // For example, 10000 frames with a 4096-frame block are written as 4096, 4096 and 1808 frames.
    for (int start = 0; start < numFrames; start += out.getMaxBlock())
    {
        for (int c = 0; c < numChannels; ++c)
            channels[(size_t) c] = buffer.getReadPointer (c, start);

        // After a failure nothing more is written, but finish() still closes the file and reports
        // the error.
        if (! out.write (channels.data(), std::min (out.getMaxBlock(), numFrames - start)))
            break;
    }
    return out.finish();
}

WriteResult writeWavFile (const AudioFile& audio, const juce::File& file)
{
    if (audio.buffer.getNumSamples() == 0 || audio.buffer.getNumChannels() == 0)
        return { false, EINVAL, 0, 0 };

    const auto path = file.getFullPathName();
    if (! file.getParentDirectory().isDirectory())
        file.getParentDirectory().createDirectory();

    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_TRUNC empties an
    // existing file.
    const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    // errno is saved at once, so the message printed below gives the open's error and not one from
    // a later call.
    const auto openError = errno;

    if (fd < 0)
    {
        WriteResult result;
        result.error = openError;
        std::cout << "Could not open " << path << " for writing: " << std::strerror (openError) << std::endl;
        return result;
    }

    const auto result = writeWavFile (audio, fd);
    if (! result.ok)
    {
        // Nothing half-written stays: a reader would take the header's length on trust.
        ::unlink (path.toRawUTF8());
        std::cout << "Writing " << path << " failed: " << std::strerror (result.error) << std::endl;
    }
    return result;
}
} // namespace TR::Audio
