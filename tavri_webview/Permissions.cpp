/*
 * Grants only microphone requests from a page on the home URL's origin, and clips a page-chosen
 * kind to 64 characters for logs.
 */
#include "tavri_webview/Permissions.h"

#include "tavri_webview/Origin.h"

namespace TR::GUI::WebView::Permissions
{
bool allows (const juce::String& kind, const juce::String& pageURL, const juce::String& homeURL)
{
    return kind == "microphone" && sameOrigin (pageURL, homeURL);
}

juce::String forLog (const juce::String& kind)
{
    return "the " + kind.substring (0, 64);
}
} // namespace TR::GUI::WebView::Permissions
