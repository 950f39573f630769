/*
 * Screens a message from the page in two stages, each returning a reason to refuse it or an empty
 * string to accept it. problemWithText works on the raw text before any JSON parser sees it,
 * bounding its UTF-8 size and how deep arrays and objects nest. problemWithCall then checks the
 * parsed value, field by field, against the shape of a native-function call to one of the given
 * names.
 */
#include "tavri_webview/MessageCheck.h"

namespace TR::GUI::WebView::MessageCheck
{
juce::String problemWithText (const juce::String& text, juce::int64 byteLimit, int depthLimit)
{
    // The limit is counted in UTF-8 bytes, not characters: "ビート" is 3 characters but 9 bytes.
    const auto bytes = static_cast<juce::int64> (text.getNumBytesAsUTF8());

    if (bytes > byteLimit)
        return juce::String (bytes) + " bytes, more than the " + juce::String (byteLimit) + " allowed";

    // Brackets inside strings don't nest; a backslash hides the next character
    // (an escaped quote doesn't end the string).
    int depth = 0;
    bool inString = false, escaped = false;

    for (const auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (*c == '\\')
                escaped = true;
            else if (*c == '"')
                inString = false;
        }
        else if (*c == '"')
        {
            inString = true;
        }
        else if (*c == '[' || *c == '{')
        {
            // Depth counts only the open brackets outside strings: {"a":[1]} reaches 2, while
            // "[[[" inside quotes leaves it at 0.
            if (++depth > depthLimit)
                return "nested more than " + juce::String (depthLimit) + " levels deep";
        }
        else if (*c == ']' || *c == '}')
        {
            --depth;
        }
    }

    return {};
}

juce::String problemWithCall (const juce::var& message, const juce::StringArray& functionNames)
{
    if (! message.isObject())
        return "it is not a JSON object";

    const auto eventId = message.getProperty ("eventId", {});

    // The echoed value is cut to 80 characters so a page can't make the log line long.
    if (! eventId.isString() || eventId.toString() != "__juce__invoke")
        return "unknown event " + juce::JSON::toString (eventId, true).substring (0, 80);

    const auto payload = message.getProperty ("payload", {});

    if (! payload.isObject())
        return "the call has no payload object";

    const auto name = payload.getProperty ("name", {});

    if (! name.isString() || ! functionNames.contains (name.toString()))
        return "unknown native function " + juce::JSON::toString (name, true).substring (0, 80);

    if (! payload.getProperty ("params", {}).isArray())
        return "the call's params are not an array";

    const auto resultId = payload.getProperty ("resultId", {});

    // A fractional or quoted id, such as 1.5 or "7", fails here.
    if (! resultId.isInt() && ! resultId.isInt64())
        return "the call's resultId is not a whole number";

    return {};
}
} // namespace TR::GUI::WebView::MessageCheck
