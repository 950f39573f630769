#include "tavri_audio/wav/WavWriting.h"

#include "tavri_audio/wav/PackedWavFile.h"

#include <cerrno>
#include <cstring>
#include <iostream>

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

    /** Through the library's WAV writer: the path for more channels than the packed writer handles. */
    WriteResult writeWithLibrary (const AudioFile& audio, int fd, WriteResult result)
    {
        const auto& buffer = audio.buffer;
        StreamStatus status;
        {
            // The writer owns the stream from here on, and finishes the header when it is deleted.
            juce::WavAudioFormat wav;
            const auto layout = juce::AudioChannelSet::canonicalChannelSet (buffer.getNumChannels());
            auto stream = std::make_unique<DescriptorStream> (fd, status);
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), audio.sampleRate, layout, 24, {}, 0));
            if (writer == nullptr)
            {
                result.error = EINVAL;
                return result;
            }
            stream.release();

            result.ok = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        result.error = status.error;
        result.written = status.written;
        result.ok = result.ok && status.error == 0;
        return result;
    }

    /** Mono or stereo: packed straight from the float channels in large blocks. */
    WriteResult writePacked (const AudioFile& audio, int fd, WriteResult result)
    {
        const auto& buffer = audio.buffer;
        const auto numFrames = buffer.getNumSamples();

        PackedWavFile out (fd, buffer.getNumChannels(), audio.sampleRate, numFrames);
        const float* channels[2] = {};
        for (int start = 0; start < numFrames; start += PackedWavFile::framesPerBlock)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                channels[c] = buffer.getReadPointer (c, start);

            if (! out.write (channels, std::min (PackedWavFile::framesPerBlock, numFrames - start)))
                break;
        }

        result.ok = out.finish();
        result.error = out.getError();
        result.written = out.getBytesWritten();
        return result;
    }
} // namespace

std::int64_t getWavFileSize (int numChannels, std::int64_t numFrames)
{
    return PackedWavFile::getFileSize (numChannels, numFrames);
}

WriteResult writeWavFile (const AudioFile& audio, int fd)
{
    const auto& buffer = audio.buffer;
    WriteResult result;
    result.expected = getWavFileSize (buffer.getNumChannels(), buffer.getNumSamples());

    // No channels would make a header with a zero block alignment: no file either.
    if (fd < 0 || buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
    {
        result.error = fd < 0 ? EBADF : EINVAL;
        if (fd >= 0)
            ::close (fd);
        return result;
    }

    return buffer.getNumChannels() <= 2 ? writePacked (audio, fd, result) : writeWithLibrary (audio, fd, result);
}

WriteResult writeWavFile (const AudioFile& audio, const juce::File& file)
{
    if (audio.buffer.getNumSamples() == 0 || audio.buffer.getNumChannels() == 0)
        return { false, EINVAL, 0, 0 };

    const auto path = file.getFullPathName();
    if (! file.getParentDirectory().isDirectory())
        file.getParentDirectory().createDirectory();

    const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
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
