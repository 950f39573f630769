/*
 * Checks which addresses problemWith lets a new-window request open, and how forLog shortens
 * addresses for the log.
 */
#include "tavri_webview/NewWindow.h"

#include <gtest/gtest.h>

namespace TR::GUI::WebView
{
TEST (NewWindow, OnlyPlainHttpAndHttpsAddressesGoToTheBrowser)
{
    // Only http or https in any letter case passes, and only with a host, no space or newline, and
    // a length under maxURLLength. Shell syntax in the query is still allowed.
    const struct { juce::String url; bool allowed; } cases[] = {
        { "https://accounts.example/oauth?state=1&next=%2Fhome", true },
        { "http://127.0.0.1:5173/share?$(touch${IFS}x)`id`", true }, // one argument, no shell: harmless
        { "HTTPS://Example.com/", true },
        { "http://[::1]:8080/", true },
        { "", false },
        { "about:blank", false },
        { "file:///etc/passwd", false },
        { "data:text/html,<script>1</script>", false },
        { "javascript:alert(1)", false },
        { "mailto:someone@example.com", false },
        { "tavri-internal://x", false },
        { "ftp://example.com/", false },
        { "http://", false },
        { "http://example.com/a b", false },
        { "http://example.com/\nsecond", false },
        { "https://example.com/" + juce::String::repeatedString ("a", NewWindow::maxURLLength), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NewWindow::problemWith (c.url).isEmpty(), c.allowed) << c.url;
}

TEST (NewWindow, LogsAShortenedAddress)
{
    const auto longURL = "https://example.com/" + juce::String::repeatedString ("a", 5000);
    // A 5020-character address becomes under 300 characters: a prefix of the original followed by
    // three more characters. Short addresses are returned unchanged.
    EXPECT_LT (NewWindow::forLog (longURL).length(), 300);
    EXPECT_TRUE (longURL.startsWith (NewWindow::forLog (longURL).dropLastCharacters (3)));
    EXPECT_EQ (NewWindow::forLog ("https://example.com/"), "https://example.com/");
}
} // namespace TR::GUI::WebView
