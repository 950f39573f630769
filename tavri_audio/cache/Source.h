#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** One fetched source, kept on disk as a 24-bit WAV temporary file that is
    deleted when the last map sharing the Source lets go of it. Immutable once
    stored. */
struct Source
{
    explicit Source (juce::String sourceURL) : url (std::move (sourceURL)) {}

    juce::String url;                             ///< where it came from: the cache key beside the id
    juce::TemporaryFile file { juce::String (".wav") };

    JUCE_DECLARE_NON_COPYABLE (Source)
};
} // namespace TR::Audio
