#pragma once

#include "tavri_common/serializing/Serializing.h"

#include <juce_core/juce_core.h>

namespace TR::GUI::WebView::Conversions
{
/** A page value as the handlers see it: written by JUCE's JSON writer (one
    line, at most 15 decimals) and read back by our parser. */
json toJson (const juce::var& value);

/** A handler's reply as the page sees it: json::dump(0) read by JUCE's parser,
    which takes only an object or array; anything else becomes a void var. */
juce::var toVar (const json& value);

/** The script that calls window.document[name] with the value, but only in a
    page whose origin (as originOf() writes it) is this one and only when it is
    a function. It evaluates to "called", "threw" (the function did),
    "missing" (no such function) or "elsewhere" (another origin; nothing ran).
    The name goes in verbatim: callers pass only names of our own. */
juce::String makeCallScript (const juce::String& functionName, const json& value, const juce::String& origin);
} // namespace TR::GUI::WebView::Conversions
