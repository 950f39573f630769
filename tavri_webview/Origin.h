#pragma once

#include <juce_core/juce_core.h>

namespace TR::GUI::WebView
{
/** The origin of a URL as "scheme://host:port": scheme and host lower-cased,
    user info dropped, the scheme's default port filled in for http and https.
    Empty for URLs without a network origin (file:, data:, about:, garbage),
    so such pages never match an endpoint. */
juce::String originOf (const juce::String& url);

/** True when both URLs have the same, non-empty origin. */
bool sameOrigin (const juce::String& a, const juce::String& b);
} // namespace TR::GUI::WebView
