/*
 * Checks the conversions between JUCE var values and json values in both directions, and the text
 * of the script that calls a page function. Each test feeds fixed input and compares the exact
 * output. Together they pin down number precision, key order, which reply kinds survive, and how
 * the origin is quoted.
 */
#include "tavri_webview/Conversions.h"

#include <gtest/gtest.h>

namespace TR::GUI::WebView
{
TEST (Conversions, PageValuesKeepTheirKindAndLoseDigitsBeyond15Decimals)
{
    auto object = juce::JSON::parse (juce::String::fromUTF8 (R"({"s": "Dëmo ビート", "i": 42, "b": true, "n": null, "a": [1, "x"], "f": 0.1234567890123456789})"));
    ASSERT_TRUE (object.isObject());

    const auto value = Conversions::toJson (object);

    EXPECT_EQ (value["s"], "Dëmo ビート");
    EXPECT_TRUE (value["i"].is_number_integer());
    EXPECT_EQ (value["i"], 42);
    EXPECT_EQ (value["b"], true);
    EXPECT_TRUE (value["n"].is_null());
    EXPECT_EQ (value["a"], json::parse (R"([1, "x"])"));
    // The 19-digit fraction keeps 15 significant decimals. 0.1234567890123456789 is cut after its
    // fifteenth digit, 5, and rounded up because the next digit is 6, giving 0.123456789012346.
    EXPECT_EQ (value["f"].dump(), "0.123456789012346");

    EXPECT_TRUE (Conversions::toJson (juce::var()).is_null());
    EXPECT_EQ (Conversions::toJson (juce::var (juce::String::fromUTF8 ("Motörhead"))), "Motörhead");
}

TEST (Conversions, RepliesReachThePageOnlyAsObjectsOrArraysWithSortedKeys)
{
    json reply;
    reply["b"] = 1;
    reply["a"] = "Motörhead";
    reply["c"] = nullptr;

    // Keys were set in the order b, a, c, yet the properties come back as a, b. The conversion
    // therefore yields them sorted, and the null c becomes a void var.
    const auto value = Conversions::toVar (reply);
    ASSERT_TRUE (value.isObject());
    const auto& props = value.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 3);
    EXPECT_EQ (props.getName (0).toString(), "a");
    EXPECT_EQ (props.getName (1).toString(), "b");
    EXPECT_EQ (props.getValueAt (0).toString(), juce::String::fromUTF8 ("Motörhead"));
    EXPECT_TRUE (props.getValueAt (1).isInt() || props.getValueAt (1).isInt64());
    EXPECT_TRUE (props.getValueAt (2).isVoid());

    EXPECT_TRUE (Conversions::toVar (json::parse ("[1, 2.5]")).isArray());

    // Every top-level scalar, null included, converts to void, so only objects and arrays reach
    // the page.
    for (const auto& scalar : { json(), json (true), json (3), json (2.5), json ("text") })
        EXPECT_TRUE (Conversions::toVar (scalar).isVoid()) << scalar.dump();
}

TEST (Conversions, CallScriptCarriesTheValueAtIndentZeroAndTheOriginAsAStringLiteral)
{
    const auto script = Conversions::makeCallScript ("f", json::parse (R"({"b": [1, {}], "a": "ビート"})"),
                                                     "http://localhost:5173");

    EXPECT_TRUE (script.contains ("window.document[\"f\"]"));
    // The value is dumped at indent zero: each element sits on its own line with no leading
    // spaces, and the keys are sorted so a comes before b.
    EXPECT_TRUE (script.contains (juce::String::fromUTF8 ("f.call (window.document, {\n\"a\": \"ビート\",\n\"b\": [\n1,\n{}\n]\n});")));
    EXPECT_TRUE (script.contains ("!== \"http://localhost:5173\")"));
    EXPECT_TRUE (Conversions::makeCallScript ("g", json(), "x").contains ("f.call (window.document, null);"));

    // An origin never ends the literal it sits in.
    EXPECT_TRUE (Conversions::makeCallScript ("g", json(), "a\"b").contains ("!== \"a\\\"b\")"));
}
} // namespace TR::GUI::WebView
