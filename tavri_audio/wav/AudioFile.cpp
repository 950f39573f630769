/*
 * Decodes a whole reader into an AudioFile. createFileFrom makes an empty file and passes it to
 * readInto, which checks the reader's declared size against the limits before it sizes the buffer
 * and reads every sample.
 */
#include "tavri_audio/wav/AudioFile.h"

#include "tavri_audio/model/Limits.h"

#include <stdexcept>

namespace TR::Audio
{
AudioFile createFileFrom (juce::AudioFormatReader& reader)
{
    AudioFile file;
    readInto (file, reader);
    return file;
}

void readInto (AudioFile& file, juce::AudioFormatReader& reader)
{
    const auto channels = (std::int64_t) reader.numChannels;
    const auto length = reader.lengthInSamples;

    if (channels < 0 || channels > Limits::maxSourceChannels || length < 0 || length > Limits::maxSamples)
        throw std::length_error ("Audio of " + std::to_string (channels) + " channels and "
                                 + std::to_string (length) + " samples is beyond what can be decoded");

    file.bitDepth = (int) reader.bitsPerSample;
    file.sampleRate = reader.sampleRate;
    // The old contents are neither kept nor cleared, since the read overwrites every sample.
    // Existing memory is reused when it is large enough.
    file.buffer.setSize ((int) channels, (int) length, false, false, true);

    if (channels > 0 && length > 0)
        reader.read (file.buffer.getArrayOfWritePointers(), (int) channels, 0, (int) length);
}
} // namespace TR::Audio
