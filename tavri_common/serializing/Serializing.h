#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace TR::Serializing
{
/** The JSON value the text holds, or a null json when the text is not exactly
    one well-formed JSON value (strict: no comments, no trailing text). Never throws. */
json parse (const juce::String& text);
} // namespace TR::Serializing
