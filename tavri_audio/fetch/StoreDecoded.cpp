#include "tavri_audio/fetch/StoreDecoded.h"

#include "tavri_audio/wav/PackedWavFile.h"
#include "tavri_audio/wav/UntrustedWav.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace TR::Audio
{
int createStoredFile (const juce::File& file)
{
    return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

juce::String notWritten (const juce::File& file, int error)
{
    return "its temporary file " + file.getFullPathName() + " could not be written ("
           + juce::String (std::strerror (error)) + ")";
}

namespace
{
    /** An output stream on a descriptor that keeps the first error (the
        library's writer drops it) and closes the descriptor when done. */
    class DescriptorOutput : public juce::OutputStream
    {
    public:
        DescriptorOutput (int descriptor, int& firstError) : fd (descriptor), error (firstError) {}

        ~DescriptorOutput() override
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
            for (auto* p = static_cast<const char*> (data); size > 0;)
            {
                const auto n = ::write (fd, p, size);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return fail (n < 0 ? errno : ENOSPC);
                p += n;
                size -= (size_t) n;
                position += n;
            }
            return true;
        }

    private:
        bool fail (int e)
        {
            if (error == 0)
                error = e;
            return false;
        }

        int fd;
        int& error;
        juce::int64 position = 0;
    };

    /** Where the decoded blocks go: the packed writer for mono and stereo,
        the library's writer (which turns to RF64 past 4 GiB by itself) beyond. */
    class StoredForm
    {
    public:
        StoredForm (int fd, const WavLayout& layout)
        {
            if (layout.numChannels <= 2)
            {
                packed = std::make_unique<PackedWavFile> (fd, layout.numChannels, (double) layout.sampleRate, layout.numFrames);
                return;
            }

            auto stream = std::make_unique<DescriptorOutput> (fd, error);
            juce::WavAudioFormat wav;
            const auto channels = juce::AudioChannelSet::canonicalChannelSet (layout.numChannels);
            writer.reset (wav.createWriterFor (stream.get(), (double) layout.sampleRate, channels, 24, {}, 0));
            if (writer != nullptr)
                stream.release(); // the writer's now
            else if (error == 0)
                error = EINVAL;
        }

        bool write (const juce::AudioBuffer<float>& block, int count)
        {
            if (packed != nullptr)
                return packed->write (block.getArrayOfReadPointers(), count);
            return writer != nullptr && writer->writeFromAudioSampleBuffer (block, 0, count) && error == 0;
        }

        /** Completes the header and closes the file; false when anything failed. */
        bool finish()
        {
            if (packed != nullptr)
                return packed->finish();
            writer.reset();
            return error == 0;
        }

        int getError() const { return packed != nullptr ? packed->getError() : error; }

    private:
        std::unique_ptr<PackedWavFile> packed;
        int error = 0;
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };
} // namespace

bool storeDecoded (std::unique_ptr<juce::InputStream> body, const juce::File& file,
                   const std::function<bool()>& shouldStop, juce::String& problem)
{
    WavLayout layout;
    const auto reader = openUntrustedWav (std::move (body), layout, problem);
    if (reader == nullptr)
        return false;

    const auto fd = createStoredFile (file);
    if (fd < 0)
    {
        problem = notWritten (file, errno);
        return false;
    }

    StoredForm out (fd, layout);
    // The same few megabytes at most, whatever the channel count.
    const int blockFrames = layout.numChannels <= 2 ? PackedWavFile::framesPerBlock : 16384;
    juce::AudioBuffer<float> block (layout.numChannels, blockFrames);

    for (std::int64_t done = 0; done < layout.numFrames;)
    {
        if (shouldStop())
        {
            problem = "the fetch was abandoned";
            out.finish();
            return false;
        }

        const auto count = (int) std::min<std::int64_t> (blockFrames, layout.numFrames - done);
        // Reads past what arrived give silence, so no block is left unset.
        reader->read (block.getArrayOfWritePointers(), layout.numChannels, done, count);
        if (! out.write (block, count))
        {
            problem = notWritten (file, out.getError());
            out.finish();
            return false;
        }
        done += count;
    }

    if (! out.finish())
    {
        problem = notWritten (file, out.getError());
        return false;
    }
    return true;
}
} // namespace TR::Audio
