#pragma once

#include "tavri_audio/wav/UntrustedWav.h"

#include <memory>

namespace TR::Audio
{
/** A stored source read straight from its file a range at a time, for the
    files readPcm24Directly takes (mono or stereo 24-bit PCM): a render adds
    what it needs of them without decoding them whole first, and gets exactly
    the floats a whole decode would have given. Reads from several threads at
    once are fine. */
class Pcm24File
{
public:
    /** Null unless the file is of that kind (and `reader`, the library's
        reader on it, agrees). */
    static std::shared_ptr<const Pcm24File> open (const juce::File& file, const juce::AudioFormatReader& reader);

    ~Pcm24File();

    int getNumChannels() const { return layout.numChannels; }
    std::int64_t getNumFrames() const { return layout.numFrames; }

    /** Adds gain times the samples of frames [first, first + count) into
        dest[k] for each channel k the file and the destination both have:
        dest[k][i] += sample * gain, the arithmetic of adding a decoded buffer
        with a multiplier. The frames must lie inside the file. False, with
        the frames read so far added, when the file could not be read. */
    bool addFrames (float* const* dest, int numDest, std::int64_t first, int count, float gain) const;

private:
    Pcm24File (int descriptor, WavLayout fileLayout);

    int fd;
    WavLayout layout;

    JUCE_DECLARE_NON_COPYABLE (Pcm24File)
};
} // namespace TR::Audio
