/*
 * Reads the frames of a 64-bit float WAV body in chunks through one reused buffer and turns each
 * sample into a float for the reader's read calls. The constructor copies the checked layout into
 * the reader's fields and sizes the buffer. readSamples seeks to the first frame, reads chunk by
 * chunk, and splits each chunk's interleaved doubles into the destination channels.
 */
#include "tavri_audio/wav/Float64Reader.h"

namespace TR::Audio
{
Float64Reader::Float64Reader (std::unique_ptr<juce::InputStream> body, const WavLayout& layout)
    : juce::AudioFormatReader (body.release(), "WAV"), dataOffset (layout.dataOffset)
{
    sampleRate = layout.sampleRate;
    bitsPerSample = 64;
    lengthInSamples = layout.numFrames;
    numChannels = (unsigned int) layout.numChannels;
    usesFloatingPointData = true;
    // The buffer holds one chunk of interleaved doubles: for stereo, 1024 frames times 2 channels
    // times 8 bytes is 16384 bytes.
    chunk.malloc ((size_t) chunkFrames * numChannels * sizeof (double));
}

bool Float64Reader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    const auto frameBytes = (int) numChannels * (int) sizeof (double);
    // A request of zero or fewer samples succeeds with nothing read, while a failed seek returns
    // false.
    if (numSamples <= 0 || ! input->setPosition (dataOffset + startSampleInFile * frameBytes))
        return numSamples <= 0;

    while (numSamples > 0)
    {
        const auto count = std::min (chunkFrames, numSamples);
        const auto wanted = count * frameBytes;
        const auto got = std::max (0, input->read (chunk.get(), wanted));
        // A body that ends early reads as silence, as with the library's reader.
        std::memset (chunk.get() + got, 0, (size_t) (wanted - got));

        for (int k = 0; k < numDestChannels; ++k)
        {
            if (destChannels[k] == nullptr)
                continue;

            // With floating-point data the destination holds floats.
            auto* out = reinterpret_cast<float*> (destChannels[k]) + startOffsetInDestBuffer;
            // Channel k's double sits k times 8 bytes into each frame, and each step of frameBytes
            // moves to the next interleaved frame.
            const auto* in = chunk.get() + k * (int) sizeof (double);
            for (int i = 0; i < count; ++i, in += frameBytes)
            {
                std::uint64_t bits;
                std::memcpy (&bits, in, sizeof (bits));
                bits = juce::ByteOrder::swapIfBigEndian (bits);
                double value;
                std::memcpy (&value, &bits, sizeof (value));
                out[i] = (float) value;
            }
        }

        startOffsetInDestBuffer += count;
        numSamples -= count;
    }
    return true;
}
} // namespace TR::Audio
