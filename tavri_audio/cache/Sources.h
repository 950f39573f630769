#pragma once

#include "tavri_audio/cache/Source.h"
#include "tavri_audio/wav/AudioFile.h"
#include "tavri_audio/wav/Pcm24File.h"
#include "tavri_common/OwningPointer.h"

#include <functional>
#include <map>
#include <memory>

namespace TR::Audio
{
/** Fetched sources by id. Copies share the Source objects (and so their
    files); a source lives as long as some map holds it. */
class Sources
{
public:
    /** The source under the id when it was fetched from exactly this URL, else null. */
    std::shared_ptr<Source> get (const juce::String& id, const juce::String& url) const;

    /** Null when no source has the id; otherwise the source's audio decoded
        afresh from its file, or an empty AudioFile when that fails. */
    OwningPointer<AudioFile> getSource (const juce::String& id) const;

    /** Gives the AudioFile to decode into, for the channels and samples the
        file declares (they are checked against the limits afterwards). */
    using Recycler = std::function<OwningPointer<AudioFile> (int numChannels, std::int64_t numSamples)>;

    /** The same decode, into an AudioFile the recycler hands out (its memory reused). */
    OwningPointer<AudioFile> getSource (const juce::String& id, const Recycler& recycle) const;

    /** The source's file opened for reading in ranges, when getSource would
        decode it with readPcm24Directly; null otherwise (no such source, or
        one that must be decoded whole). */
    std::shared_ptr<const Pcm24File> openDirect (const juce::String& id) const;

    std::map<juce::String, std::shared_ptr<Source>> items;
};
} // namespace TR::Audio
