#pragma once

#include "tavri_audio/cache/Sources.h"
#include "tavri_audio/model/Track.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace TR::Audio
{
/** Decoded sources shared by the tracks of one export that render on several
    threads. Each source is decoded once, by the first track that asks, and let
    go as soon as the last track that plays it is done, so memory holds only
    the sources of the tracks in flight. Tracks must be registered (in any
    order) before the first get(). */
class SharedDecodes
{
public:
    /** Keeps up to `spareBuffers` buffers of released sources for reuse. */
    explicit SharedDecodes (const Sources& sources, int spareBuffers = 4);

    /** Counts the track as one more user of each source it plays. */
    void addUser (const Track& track);

    /** The source's decoded audio (0 samples when its file failed to decode),
        or null when the map has no such source. Other threads asking for the
        same source meanwhile wait for this decode instead of starting theirs. */
    std::shared_ptr<const AudioFile> get (const juce::String& id);

    /** The source's file to read ranges from as the render goes, when it is of
        a kind that allows it (see Pcm24File); null otherwise, and then get()
        decodes it. Opened once while the source has users. */
    std::shared_ptr<const Pcm24File> getDirect (const juce::String& id);

    /** True when every source the track plays is read in ranges or is missing:
        rendering it needs no source decoded whole. */
    bool readsDirectly (const Track& track);

    /** The track is done with its sources: a source whose last user this was
        is let go (callers still holding it keep it alive until they drop it). */
    void release (const Track& track);

private:
    struct Entry
    {
        int users = 0;
        bool decoding = false, ready = false, directChecked = false;
        std::shared_ptr<const AudioFile> audio;
        std::shared_ptr<const Pcm24File> direct;
    };

    /** Buffers of sources let go, kept for the next decodes so their pages
        are not faulted in and zeroed again. Shared with the deleters of the
        handed-out audio, which may outlive this object. */
    struct Spares
    {
        std::mutex mutex;
        std::vector<std::pair<std::size_t, std::unique_ptr<AudioFile>>> items; ///< (bytes, audio)
        std::size_t maxItems = 4;
    };

    /** Each source the track plays, once. */
    static std::vector<juce::String> getSourcesOf (const Track& track);

    /** A spare whose memory holds the audio, else a fresh AudioFile. */
    OwningPointer<AudioFile> takeSpare (int numChannels, std::int64_t numSamples);

    /** Shares the decoded audio; its memory goes back to the spares when the last holder lets go. */
    std::shared_ptr<const AudioFile> share (OwningPointer<AudioFile> audio);

    const Sources& sources;
    std::shared_ptr<Spares> spares = std::make_shared<Spares>();
    std::mutex mutex;
    std::condition_variable decoded;
    std::map<juce::String, Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (SharedDecodes)
};
} // namespace TR::Audio
