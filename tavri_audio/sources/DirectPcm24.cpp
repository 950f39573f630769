#include "tavri_audio/sources/DirectPcm24.h"

#include "tavri_audio/model/Limits.h"
#include "tavri_audio/sources/UntrustedWav.h"

#include <cstring>

namespace TR::Audio
{
namespace
{
    /** The little-endian 24-bit sample at p in the top bits of an int, as the reader makes it. */
    inline int topAligned (const std::uint8_t* p)
    {
        std::uint32_t word;
        std::memcpy (&word, p, 4);
        return (int) (juce::ByteOrder::swapIfBigEndian (word) << 8);
    }
} // namespace

bool readPcm24Directly (const juce::File& file, const juce::AudioFormatReader& reader, AudioFile& into)
{
    if (reader.bitsPerSample != 24 || reader.usesFloatingPointData || reader.numChannels < 1 || reader.numChannels > 2
        || reader.lengthInSamples < 1 || reader.lengthInSamples > Limits::maxSamples)
        return false;

    juce::FileInputStream in (file);
    juce::String problem;
    const auto layout = in.openedOk() ? checkWavHeader (in, problem) : std::nullopt;
    const auto channels = (int) reader.numChannels;
    const auto frameBytes = (std::int64_t) channels * 3;

    // Only when both readings agree, and nothing (such as a second data
    // chunk) follows the samples, so both take the same bytes.
    if (! layout || layout->isFloat || layout->bitsPerSample != 24 || layout->numChannels != channels
        || layout->numFrames != reader.lengthInSamples || (double) layout->sampleRate != reader.sampleRate)
        return false;

    const auto dataEnd = layout->dataOffset + layout->numFrames * frameBytes;
    if (in.getTotalLength() - dataEnd > ((layout->numFrames * frameBytes) & 1) || ! in.setPosition (layout->dataOffset))
        return false;

    const auto length = (int) layout->numFrames;
    into.bitDepth = 24;
    into.sampleRate = reader.sampleRate;
    into.buffer.setSize (channels, length, false, false, true);

    constexpr int blockFrames = 1 << 16;
    juce::HeapBlock<std::uint8_t> bytes ((size_t) blockFrames * (size_t) frameBytes + 1, true);
    auto* const* dest = into.buffer.getArrayOfWritePointers();
    // The reader puts the 24 bits at the top of an int and scales by 1 / 0x7fffffff
    // as a float, which is 2^-31: the float of the int times that, exactly.
    const float scale = 1.0f / static_cast<float> (0x7fffffff);

    for (int start = 0; start < length; start += blockFrames)
    {
        const auto count = std::min (blockFrames, length - start);
        const auto wanted = (int) (count * frameBytes);
        const auto got = in.read (bytes.get(), wanted);
        if (got < wanted)
        {
            // The file changed under us: hand back nothing half-read.
            into.buffer.setSize (0, 0);
            return false;
        }

        // Four-byte loads (the block has a spare byte at its end); the
        // shift drops the fourth byte and puts the 24 bits at the top.
        const auto* p = bytes.get();
        if (channels == 2)
        {
            auto* left = dest[0] + start;
            auto* right = dest[1] + start;
            for (int i = 0; i < count; ++i, p += 6)
            {
                left[i] = (float) topAligned (p) * scale;
                right[i] = (float) topAligned (p + 3) * scale;
            }
        }
        else
        {
            auto* mono = dest[0] + start;
            for (int i = 0; i < count; ++i, p += 3)
                mono[i] = (float) topAligned (p) * scale;
        }
    }

    return true;
}
} // namespace TR::Audio
