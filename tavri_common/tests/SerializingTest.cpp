/*
 * Tests TR::Serializing::parse, which turns a juce::String into a json value and gives null unless
 * the whole text is exactly one strict JSON document. ParseTable is a value-parameterised suite:
 * each ParseCase holds a name, the text and the expected value, with null standing for rejection.
 * The literal null also parses to null, so a caller cannot tell it from a failure, and the table
 * records that. A separate test passes invalid UTF-8 inside a string, which must also give null.
 */
#include "tavri_common/serializing/Serializing.h"

#include <gtest/gtest.h>

namespace
{
struct ParseCase
{
    const char* name;
    juce::String text;
    json expected;
};

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P (ParseTable, GivesTheValueOrNull)
{
    const auto& c = GetParam();
    const auto parsed = TR::Serializing::parse (c.text);
    EXPECT_EQ (parsed, c.expected) << c.name << ": " << parsed.dump();
    EXPECT_EQ (parsed.is_null(), c.expected.is_null()) << c.name;
}

// A default-constructed json is null, used as the expectation for rejected text.
const json null;

INSTANTIATE_TEST_SUITE_P (Texts, ParseTable, testing::Values (
    ParseCase { "empty", "", null },
    ParseCase { "whitespace", " \n\t ", null },
    ParseCase { "empty object", "{}", json::object() },
    ParseCase { "empty array", "[]", json::array() },
    ParseCase { "number", "42", 42 },
    ParseCase { "string", "\"x y\"", "x y" },
    ParseCase { "surrounding whitespace", "  {\"a\": [1, true]} \n", json { { "a", { 1, true } } } },
    ParseCase { "non-ASCII", juce::String::fromUTF8 ("{\"n\":\"D\xc3\xabmo \xe3\x83\x93\"}"), json { { "n", "D\xc3\xabmo \xe3\x83\x93" } } },
    ParseCase { "trailing second object", "{} {}", null },
    ParseCase { "line comment", "{} // note", null },
    ParseCase { "block comment", "/* c */ {}", null },
    ParseCase { "trailing comma in array", "[1,]", null },
    ParseCase { "trailing comma in object", "{\"a\":1,}", null },
    ParseCase { "literal null", "null", null },
    ParseCase { "misspelt null", "nul", null }),
    [] (const testing::TestParamInfo<ParseCase>& param)
    {
        // Test names may hold only letters, digits and underscores, so "trailing comma in array"
        // becomes trailing_comma_in_array and "non-ASCII" becomes non_ASCII.
        return juce::String (param.param.name).replaceCharacters (" -", "__").toStdString();
    });

TEST (Serializing, InvalidUtf8InsideAStringGivesNull)
{
    // juce::String would repair bad UTF-8, so the bytes reach the parser through
    // a CharPointer that keeps them as they are.
    const char bytes[] = { '"', 'a', (char) 0xff, (char) 0xfe, '"', 0 };
    const auto text = juce::String (juce::CharPointer_UTF8 (bytes));
    // Guards the premise of the test: if the bytes had been repaired, a null result would prove
    // nothing.
    ASSERT_NE (text.toStdString().find ('\xff'), std::string::npos) << "the text must keep the bad bytes";
    EXPECT_TRUE (TR::Serializing::parse (text).is_null());
}
} // namespace
