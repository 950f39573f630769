#pragma once

#include "tavri_audio/cache/TempFolder.h"

namespace TR::Audio
{
/** One fetched source, kept on disk as a 24-bit WAV temporary file in the
    process's private folder (TempFolder) that is deleted when the last map
    sharing the Source lets go of it. Immutable once stored. */
struct Source
{
    explicit Source (juce::String sourceURL) : url (std::move (sourceURL)) {}

    juce::String url;                             ///< where it came from: the cache key beside the id
    juce::TemporaryFile file { juce::File(), TempFolder::newFile (".wav") };

    JUCE_DECLARE_NON_COPYABLE (Source)
};
} // namespace TR::Audio
