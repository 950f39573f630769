/*
 * Tests originOf, which reduces an address to lowercase scheme, host and port, and sameOrigin,
 * which compares two addresses by that result.
 */
#include "tavri_webview/Origin.h"

#include <gtest/gtest.h>

namespace TR::GUI::WebView
{
TEST (Origin, IsSchemeHostAndPortWithDefaultsFilledIn)
{
    // Https without a port gets :443 and http gets :80. Credentials, path, query, fragment and
    // leading zeros in the port are dropped. Any other scheme, a missing host or a port with
    // letters gives an empty string.
    const struct { const char* url; const char* origin; } cases[] = {
        { "http://localhost:5173/", "http://localhost:5173" },
        { "http://localhost:5173", "http://localhost:5173" },
        { "HTTP://LocalHost:5173/a/b?c#d", "http://localhost:5173" },
        { "https://app.example", "https://app.example:443" },
        { "https://app.example:443/x", "https://app.example:443" },
        { "http://app.example/", "http://app.example:80" },
        { "http://user:pw@localhost:5173/", "http://localhost:5173" },
        { "http://[::1]:5173/", "http://[::1]:5173" },
        { "http://localhost:05173/", "http://localhost:5173" },
        { "file:///tmp/offline.html", "" },
        { "data:text/plain,hello", "" },
        { "about:blank", "" },
        { "", "" },
        { "http://", "" },
        { "http://localhost:51x3/", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (originOf (c.url), juce::String (c.origin)) << c.url;
}

TEST (Origin, MatchesOnlyTheExactOrigin)
{
    const juce::String endpoint ("http://localhost:5173/");
    const struct { const char* url; bool same; } cases[] = {
        { "http://localhost:5173/editor?x=1", true },
        { "http://localhost:5173", true },
        { "http://127.0.0.1:5173/", false },
        { "http://127.0.0.2:5173/", false },
        { "http://localhost:5174/", false },
        { "https://localhost:5173/", false },
        { "http://localhost:5173.evil.example/", false },
        { "http://evil.localhost:5173/", false },
        { "http://localhost:51730/", false },
        { "http://localhost/", false },
        { "file:///tmp/temp_1234.html", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sameOrigin (c.url, endpoint), c.same) << c.url;

    // Two identical file addresses still fail, because an empty origin never matches.
    EXPECT_FALSE (sameOrigin ("file:///a.html", "file:///a.html")) << "pages without an origin never match";
}
} // namespace TR::GUI::WebView
