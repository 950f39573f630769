/*
 * Presents a header held in memory, followed by one byte range of another stream, as a single
 * seekable stream. A single position runs over both parts: read() copies bytes below the header's
 * size from the memory block, then reads the body. Before each body read it seeks the body to
 * bodyStart plus the offset past the header, so the body's own position never matters between
 * calls. setPosition only clamps and never fails; a failed body seek or read just ends that read
 * early.
 */
#include "tavri_audio/wav/SplicedStream.h"

namespace TR::Audio
{
SplicedStream::SplicedStream (juce::MemoryBlock headerBytes, std::unique_ptr<juce::InputStream> bodyStream,
                              std::int64_t start, std::int64_t length)
    : header (std::move (headerBytes)), body (std::move (bodyStream)), bodyStart (start), bodyLength (length)
{
}

juce::int64 SplicedStream::getTotalLength()
{
    return (juce::int64) header.getSize() + bodyLength;
}

bool SplicedStream::isExhausted()
{
    return position >= getTotalLength();
}

int SplicedStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* dest = static_cast<char*> (destBuffer);
    int done = 0;
    const auto headerSize = (std::int64_t) header.getSize();

    while (done < maxBytesToRead && position < getTotalLength())
    {
        const auto wanted = (std::int64_t) (maxBytesToRead - done);

        if (position < headerSize)
        {
            const auto n = std::min (wanted, headerSize - position);
            std::memcpy (dest + done, static_cast<const char*> (header.getData()) + position, (size_t) n);
            done += (int) n;
            position += n;
            continue;
        }

        const auto inBody = position - headerSize;
        // n never exceeds what is left of the range, so bytes of the body beyond bodyLength are
        // never returned.
        const auto n = std::min (wanted, bodyLength - inBody);
        if (! body->setPosition (bodyStart + inBody))
            break;

        const auto got = body->read (dest + done, (int) n);
        if (got <= 0)
            break;

        done += got;
        position += got;
    }

    return done;
}

juce::int64 SplicedStream::getPosition()
{
    return position;
}

bool SplicedStream::setPosition (juce::int64 newPosition)
{
    // Clamped to [0, total]: with a 44-byte header and bodyLength 100, setPosition (500) gives
    // 144, and read() then returns 0.
    position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
    return true;
}
} // namespace TR::Audio
