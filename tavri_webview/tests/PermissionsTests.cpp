/*
 * Tests Permissions::allows, which decides a permission request from its kind, the requesting
 * page's address and the home address.
 */
#include "tavri_webview/Permissions.h"

#include <gtest/gtest.h>

namespace TR::GUI::WebView
{
TEST (Permissions, OnlyTheEndpointsPageGetsOnlyTheMicrophone)
{
    const juce::String home ("http://localhost:5173/");
    // Only the exact lowercase kind "microphone" from a page with the home's origin is allowed.
    // Path and query do not matter. Combined kinds, unknown kinds and "Microphone" are refused.
    const struct { const char* kind; const char* page; bool allowed; } cases[] = {
        { "microphone", "http://localhost:5173/", true },
        { "microphone", "http://localhost:5173/project/7?take=2", true },
        { "microphone", "http://127.0.0.1:5173/", false },
        { "microphone", "http://127.0.0.2:5173/platform-mic.html", false },
        { "microphone", "https://localhost:5173/", false },
        { "microphone", "file:///tmp/offline.html", false },
        { "microphone", "", false },
        { "camera", "http://localhost:5173/", false },
        { "camera and microphone", "http://localhost:5173/", false },
        { "location", "http://localhost:5173/", false },
        { "notifications", "http://localhost:5173/", false },
        { "clipboard", "http://localhost:5173/", false },
        { "device list", "http://localhost:5173/", false },
        { "pointer lock", "http://localhost:5173/", false },
        { "WebKitSomethingNewPermissionRequest", "http://localhost:5173/", false },
        { "Microphone", "http://localhost:5173/", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Permissions::allows (c.kind, c.page, home), c.allowed) << c.kind << " " << c.page;
}
} // namespace TR::GUI::WebView
