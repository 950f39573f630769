/*
 * Tests the two checks on messages from the page. problemWithText refuses text by UTF-8 byte size
 * and by bracket depth. problemWithCall accepts only JUCE's invoke form naming an allowed
 * function. An empty result means the message passes, and the last test checks that JUCE's own
 * parser stops at its nesting limit.
 */
#include "tavri_webview/MessageCheck.h"

#include <gtest/gtest.h>

namespace TR::GUI::WebView
{
namespace
{
// Wraps inner in depth pairs of brackets, e.g. nested (2, "1") gives "[[1]]".
juce::String nested (int depth, const juce::String& inner = {})
{
    return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
}
} // namespace

TEST (MessageCheck, TextIsRefusedWhenTooLargeOrTooDeepOutsideStrings)
{
    constexpr juce::int64 roomy = 1 << 20;
    // Every case uses a depth limit of 8, so nested (8) passes and nested (9) fails. In the
    // escaped-backslash case the string ends after "a \\", so the outer bracket plus ten more make
    // 11 levels. Each ビ is three UTF-8 bytes, so that string is refused on bytes while holding
    // fewer than 100 characters.
    const struct { juce::String text; juce::int64 byteLimit; bool refused; const char* what; } cases[] = {
        { R"({"eventId": "__juce__invoke", "payload": {"params": [{"a": [1, {}]}]}})", roomy, false, "a real call" },
        { nested (8), roomy, false, "at the depth limit" },
        { nested (9), roomy, true, "one level past it" },
        { "[{" + juce::String::repeatedString ("\"a\":{", 7) + juce::String::repeatedString ("}", 8) + "]", roomy, true, "objects count as well" },
        { "[" + juce::String::repeatedString ("[]", 5000) + "]", roomy, false, "many siblings are not depth" },
        { R"(["[[[[[[[[[[[[[[[[[[[[{{{{{{{{{{"])", roomy, false, "brackets inside a string" },
        { R"(["a \" [[[[[[[[[[[[[[[[[[[["])", roomy, false, "an escaped quote doesn't end the string" },
        { R"(["a \\", [[[[[[[[[[]]]]]]]]]]])", roomy, true, "an escaped backslash does end it" },
        { nested (300000), roomy, true, "hundreds of thousands deep, without recursion" },
        { juce::String::repeatedString ("a", 100), 100, false, "at the byte limit" },
        { juce::String::repeatedString ("a", 101), 100, true, "one byte past it" },
        { juce::String::fromUTF8 ("\"ビビビビビビビビビビビビビビビビビビビビビビビビビビビビビビビビビビ\""), 100, true, "bytes, not characters" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MessageCheck::problemWithText (c.text, c.byteLimit, 8).isNotEmpty(), c.refused) << c.what;

    // Without explicit limits, the depth limit is exactly MessageCheck::maxDepth.
    EXPECT_TRUE (MessageCheck::problemWithText (nested (MessageCheck::maxDepth)).isEmpty());
    EXPECT_FALSE (MessageCheck::problemWithText (nested (MessageCheck::maxDepth + 1)).isEmpty());
}

TEST (MessageCheck, OnlyCallsOfKnownFunctionsInJucesFormPass)
{
    // A passing call needs eventId "__juce__invoke" and an object payload. That payload must hold
    // a string name from the allowed list, an array params, and an integer resultId. A large
    // integer like 12345678901234 passes, while "1" and 1.5 do not.
    const struct { const char* message; bool refused; } cases[] = {
        { R"({"eventId": "__juce__invoke", "payload": {"name": "query", "params": [{"command": "x"}], "resultId": 1}})", false },
        { R"({"eventId": "__juce__invoke", "payload": {"name": "query", "params": [], "resultId": 12345678901234}})", false },
        { R"({"eventId": "__juce__invoke", "payload": {"name": "query", "params": 5, "resultId": 1}})", true },
        { R"({"eventId": "__juce__invoke", "payload": {"name": "query", "params": {"0": 1}, "resultId": 1}})", true },
        { R"({"eventId": "__juce__invoke", "payload": {"name": "query", "resultId": 1}})", true },
        { R"({"eventId": "__juce__invoke", "payload": {"name": "query", "params": [], "resultId": "1"}})", true },
        { R"({"eventId": "__juce__invoke", "payload": {"name": "query", "params": [], "resultId": 1.5}})", true },
        { R"({"eventId": "__juce__invoke", "payload": {"name": "query", "params": []}})", true },
        { R"({"eventId": "__juce__invoke", "payload": {"name": "other", "params": [], "resultId": 1}})", true },
        { R"({"eventId": "__juce__invoke", "payload": {"name": ["query"], "params": [], "resultId": 1}})", true },
        { R"({"eventId": "__juce__invoke", "payload": [1]})", true },
        { R"({"eventId": "__juce__complete", "payload": {"name": "query", "params": [], "resultId": 1}})", true },
        { R"({"payload": {"name": "query", "params": [], "resultId": 1}})", true },
        { R"([{"eventId": "__juce__invoke"}])", true },
        { R"("text")", true },
        { "not json", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MessageCheck::problemWithCall (juce::JSON::fromString (c.message), { "query" }).isNotEmpty(), c.refused)
            << c.message;
}

// The project's patch to JUCE's parser: the backstop for text no check saw
// (results of scripts the page can change).
TEST (MessageCheck, JucesParserStopsAtItsNestingLimitInsteadOfRunningTheStackOut)
{
    // 1000 levels still parse, and one more gives a void var instead of going deeper.
    EXPECT_TRUE (juce::JSON::fromString (nested (1000, "1")).isArray());
    EXPECT_TRUE (juce::JSON::fromString (nested (1001, "1")).isVoid());
    EXPECT_TRUE (juce::JSON::fromString (nested (300000)).isVoid());

    juce::var result;
    // Inside an object, the depth failure is also reported through parse's Result.
    EXPECT_TRUE (juce::JSON::parse ("{\"a\": " + nested (300000) + "}", result).failed());
}
} // namespace TR::GUI::WebView
