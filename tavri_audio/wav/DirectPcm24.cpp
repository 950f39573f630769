#include "tavri_audio/wav/DirectPcm24.h"

#include "tavri_audio/model/Limits.h"

namespace TR::Audio
{
std::optional<WavLayout> findPcm24Layout (juce::InputStream& in, const juce::AudioFormatReader& reader)
{
    if (reader.bitsPerSample != 24 || reader.usesFloatingPointData || reader.numChannels < 1 || reader.numChannels > 2
        || reader.lengthInSamples < 1 || ! in.setPosition (0))
        return std::nullopt;

    juce::String problem;
    const auto layout = checkWavHeader (in, problem);
    const auto channels = (int) reader.numChannels;
    const auto frameBytes = (std::int64_t) channels * 3;

    // Only when both readings agree, and nothing (such as a second data
    // chunk) follows the samples, so both take the same bytes.
    if (! layout || layout->isFloat || layout->bitsPerSample != 24 || layout->numChannels != channels
        || layout->numFrames != reader.lengthInSamples || (double) layout->sampleRate != reader.sampleRate)
        return std::nullopt;

    const auto dataEnd = layout->dataOffset + layout->numFrames * frameBytes;
    if (in.getTotalLength() - dataEnd > ((layout->numFrames * frameBytes) & 1))
        return std::nullopt;

    return layout;
}

bool readPcm24Directly (const juce::File& file, const juce::AudioFormatReader& reader, AudioFile& into)
{
    // Whole, in memory: only what a render buffer may hold (longer files are read in ranges).
    if (reader.lengthInSamples > Limits::maxSamples)
        return false;

    juce::FileInputStream in (file);
    const auto layout = in.openedOk() ? findPcm24Layout (in, reader) : std::nullopt;
    if (! layout || ! in.setPosition (layout->dataOffset))
        return false;

    const auto channels = layout->numChannels;
    const auto frameBytes = (std::int64_t) channels * 3;
    const auto length = (int) layout->numFrames;
    into.bitDepth = 24;
    into.sampleRate = reader.sampleRate;
    into.buffer.setSize (channels, length, false, false, true);

    constexpr int blockFrames = 1 << 16;
    juce::HeapBlock<std::uint8_t> bytes ((size_t) blockFrames * (size_t) frameBytes + 1, true);
    auto* const* dest = into.buffer.getArrayOfWritePointers();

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

        // Four-byte loads: the block has a spare byte at its end.
        const auto* p = bytes.get();
        if (channels == 2)
        {
            auto* left = dest[0] + start;
            auto* right = dest[1] + start;
            for (int i = 0; i < count; ++i, p += 6)
            {
                left[i] = pcm24ToFloat (p);
                right[i] = pcm24ToFloat (p + 3);
            }
        }
        else
        {
            auto* mono = dest[0] + start;
            for (int i = 0; i < count; ++i, p += 3)
                mono[i] = pcm24ToFloat (p);
        }
    }

    return true;
}
} // namespace TR::Audio
