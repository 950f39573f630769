#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** Why a fetch must not follow a redirect from the URL `from` to the URL
    `to`, or an empty string when it may. Only http and https are followed,
    and never from https down to http: a source asked for over TLS is not
    then handed over in the clear, where anyone on the way could read or
    replace it. http to https, and http or https to the same scheme, are fine. */
juce::String refuseRedirect (const juce::String& from, const juce::String& to);
} // namespace TR::Audio
