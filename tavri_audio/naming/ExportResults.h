#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace TR::Audio
{
/** The files the latest export of one key wrote, in order: filled only
    when every one of them was written completely, so a drag never hands
    out a file of a failed export. */
struct ExportResults
{
    std::vector<juce::File> files;
};
} // namespace TR::Audio
