#pragma once

#include "tavri_audio/model/Format.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace TR::Audio
{
/** The files one export key has handed out, in order. */
struct ExportResults
{
    /** A file in the folder named after the base name that nothing on disk
        uses yet: "X.wav", else "X (1).wav", "X (2).wav"... (a trailing
        positive "(n)" is counted on from). The base name is first made one
        safe path component. The file is appended to `files`; the reference
        stays valid until `files` grows. Call under Renderer::lock. */
    const juce::File& getNextFile (const juce::String& name, const juce::File& folder, Format format);

    std::vector<juce::File> files;
};
} // namespace TR::Audio
