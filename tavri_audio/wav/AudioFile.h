#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace TR::Audio
{
/** Decoded audio held in memory: one float channel per source channel. */
struct AudioFile
{
    int bitDepth = 32;        ///< bits per sample of the material it came from; writing always uses 24
    double sampleRate = 0.0;  ///< 0 in an empty file
    juce::AudioBuffer<float> buffer;
};

/** Reads every sample of the reader into a new AudioFile. Throws
    std::length_error, before allocating, when the reader declares more audio
    than a render could ever use. */
AudioFile createFileFrom (juce::AudioFormatReader& reader);

/** The same read into an existing AudioFile, reusing its buffer's memory when
    that is big enough (no fresh pages to fault in and zero). */
void readInto (AudioFile& file, juce::AudioFormatReader& reader);
} // namespace TR::Audio
