#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** The stem to try after `stem` when its file is taken: "X" -> "X (1)",
    "X (1)" -> "X (2)", "Take (3)" -> "Take (4)", "Mix (final)" -> "Mix (final) (1)".
    A trailing "(n)" is read as the C library's atoi reads it, saturating at
    10^12; when counting on would give the stem itself (a counter already at
    the top), a fresh counter is added instead ("X (1000000000001) (1)"), so
    the result always differs from the stem. Linear in the stem's length. */
juce::String getNextStem (const juce::String& stem);
} // namespace TR::Audio
