#pragma once

#include "tavri_audio/sources/FetchOptions.h"
#include "tavri_audio/sources/FetchState.h"

#include <functional>

namespace TR::Audio
{
/** Downloads the URL (HTTP GET) into the file. Gives up when nothing arrives
    for the no-progress time, when the body grows beyond the cap, when
    shouldStop says so or when the state is closed. True when the whole body
    arrived; otherwise false with the reason in `problem`. */
bool download (const juce::URL& url, const juce::File& target, const FetchOptions& options,
               FetchState& state, const std::function<bool()>& shouldStop, juce::String& problem);
} // namespace TR::Audio
