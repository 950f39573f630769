/*
 * Checks an address that a page wants opened in a new window, leaving the scheme and host test to
 * originOf, and shortens addresses for log lines.
 */
#include "tavri_webview/NewWindow.h"

#include "tavri_webview/Origin.h"

namespace TR::GUI::WebView::NewWindow
{
juce::String problemWith (const juce::String& url)
{
    if (url.isEmpty() || url == "about:blank")
        return "the page opened an empty window";

    if (url.length() > maxURLLength)
        return "the address is " + juce::String (url.length()) + " characters long, more than the "
             + juce::String (maxURLLength) + " allowed";

    // Characters up to 0x20 cover the space and every C0 control; 0x7f is DEL.
    for (auto c : url)
        if (c <= 0x20 || c == 0x7f)
            return "the address holds a space or a control character";

    if (originOf (url).isEmpty())
        return "only http and https addresses are opened in the default browser";

    return {};
}

juce::String forLog (const juce::String& url)
{
    constexpr int shown = 200;
    // A 300-character address is logged as its first 200 characters plus "...".
    return url.length() <= shown ? url : url.substring (0, shown) + "...";
}
} // namespace TR::GUI::WebView::NewWindow
