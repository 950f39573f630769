#pragma once

#include "tavri_audio/cache/Sources.h"

namespace TR::Audio
{
/** Decoded sources for the length of one render command, so a source that
    many regions and tracks use is decoded once. Holds the decoded audio until
    it is destroyed; make one per command and let it go when the command ends. */
class DecodeCache
{
public:
    explicit DecodeCache (const Sources& sources);

    /** The source's decoded samples (0 samples when its file failed to
        decode), or null when the map has no such source. */
    const juce::AudioBuffer<float>* get (const juce::String& id);

private:
    const Sources& sources;
    std::map<juce::String, OwningPointer<AudioFile>> decoded;

    JUCE_DECLARE_NON_COPYABLE (DecodeCache)
};
} // namespace TR::Audio
