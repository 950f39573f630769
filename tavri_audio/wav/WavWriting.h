#pragma once

#include "tavri_audio/wav/AudioFile.h"

namespace TR::Audio
{
/** Writes the audio as a 24-bit integer PCM WAV file at its own sample rate,
    replacing whatever stands at the path and creating missing folders. Audio
    without samples or channels writes nothing. Failures print one line and leave no file
    (or an empty one) behind. */
void writeWavFile (const AudioFile& audio, const juce::File& file);
} // namespace TR::Audio
