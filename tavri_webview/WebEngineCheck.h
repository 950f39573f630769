#pragma once

#include <juce_core/juce_core.h>

namespace TR::GUI::WebView
{
/** The web engine's shared libraries that cannot be opened under the names
    JUCE asks for on Linux (empty when the web view can start). JUCE opens
    them itself at run time and shows an empty view, silently, when any is
    missing; this lets the app say why. */
juce::StringArray findMissingWebEngineLibraries();

/** A plain-words line for the user when libraries are missing, else empty. */
juce::String describeWebEngineProblem (const juce::StringArray& missing);
} // namespace TR::GUI::WebView
