#pragma once

#include <juce_core/juce_core.h>

namespace TR::GUI::WebView
{
/** Addresses a page asks to open in a new window (a target=_blank link, a
    script's window.open) go to the user's default browser; the view itself
    never opens a second window. */
namespace NewWindow
{
/** Addresses longer than this are refused: no web address a page means to
    show the user is this long, and it bounds what we print and pass on. */
constexpr int maxURLLength = 8192;

/** Why url must not be handed to the default browser, or empty when it may:
    only absolute http and https addresses with a host, free of spaces and
    control characters, go on; file:, data:, javascript:, custom schemes and
    an empty window (about:blank) never do. */
juce::String problemWith (const juce::String& url);

/** url shortened for a log line: a page decides how long it is. */
juce::String forLog (const juce::String& url);
} // namespace NewWindow
} // namespace TR::GUI::WebView
