#pragma once

#include <juce_core/juce_core.h>

namespace TR::GUI::WebView::MessageCheck
{
/** The most a message from the page may hold, in UTF-8 bytes. JUCE parses a
    message on the message thread at roughly 25 ms per MiB of project-like JSON
    on the machines we measured, so 1 MiB bounds the window's pause to a few
    frames; the largest real query (a project of hundreds of tracks) is tens of
    kilobytes. The web engine's process already drops anything larger. */
constexpr juce::int64 maxBytes = 1 << 20;

/** The deepest nesting of arrays and objects a message may have. A real query
    is about ten levels deep; JUCE's parser recurses once per level. */
constexpr int maxDepth = 64;

/** Why this text from a page must not be parsed, or empty when it may be.
    One pass over the text, no recursion, however deep it nests. */
juce::String problemWithText (const juce::String& text, juce::int64 byteLimit = maxBytes, int depthLimit = maxDepth);

/** Why this parsed message is not a call of one of the named native functions
    in the form JUCE's frontend sends it ({"eventId": "__juce__invoke",
    "payload": {"name", "params": [...], "resultId": integer}}), or empty
    when it is. */
juce::String problemWithCall (const juce::var& message, const juce::StringArray& functionNames);
} // namespace TR::GUI::WebView::MessageCheck
