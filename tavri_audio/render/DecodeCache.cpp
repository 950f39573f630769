/*
 * Each source is decoded on its first get and kept, a null result included, so each later get for
 * that id is one map lookup.
 */
#include "tavri_audio/render/DecodeCache.h"

namespace TR::Audio
{
DecodeCache::DecodeCache (const Sources& s) : sources (s) {}

const juce::AudioBuffer<float>* DecodeCache::get (const juce::String& id)
{
    auto found = decoded.find (id);
    if (found == decoded.end())
        found = decoded.emplace (id, sources.getSource (id)).first;

    return found->second ? &found->second->buffer : nullptr;
}
} // namespace TR::Audio
