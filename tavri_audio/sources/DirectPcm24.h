#pragma once

#include "tavri_audio/sources/AudioFile.h"

namespace TR::Audio
{
/** Reads a plain 24-bit PCM WAV file (its data chunk the last thing in it)
    straight into float, in large blocks and one pass, giving exactly what the
    library's WAV reader gives (the value of each sample over 2^23). `reader`
    is the library's reader already opened on the file: the file is only taken
    when its own view of the header agrees. False, with nothing read, when the
    file is not of that kind; the caller then reads it the usual way.
    Reuses the AudioFile's buffer memory when big enough. */
bool readPcm24Directly (const juce::File& file, const juce::AudioFormatReader& reader, AudioFile& into);
} // namespace TR::Audio
