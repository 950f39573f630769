#include "tavri_webview/Origin.h"

namespace TR::GUI::WebView
{
juce::String originOf (const juce::String& url)
{
    const auto schemeEnd = url.indexOf ("://");

    if (schemeEnd <= 0)
        return {};

    const auto scheme = url.substring (0, schemeEnd).toLowerCase();

    if (scheme != "http" && scheme != "https")
        return {};

    auto authority = url.substring (schemeEnd + 3);
    const auto end = authority.indexOfAnyOf ("/?#");

    if (end >= 0)
        authority = authority.substring (0, end);

    authority = authority.fromLastOccurrenceOf ("@", false, false);

    juce::String host, port;

    // A bracketed IPv6 host keeps its brackets, and the colons inside them are not taken for the
    // port separator.
    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');

        if (close < 0)
            return {};

        host = authority.substring (0, close + 1);
        const auto rest = authority.substring (close + 1);

        if (rest.isNotEmpty() && ! rest.startsWithChar (':'))
            return {};

        port = rest.fromFirstOccurrenceOf (":", false, false);
    }
    else
    {
        host = authority.upToFirstOccurrenceOf (":", false, false);
        port = authority.fromFirstOccurrenceOf (":", false, false);
    }

    if (host.isEmpty() || ! port.containsOnly ("0123456789"))
        return {};

    if (port.isEmpty())
        port = scheme == "https" ? "443" : "80";

    // getIntValue normalises the digits, so ":0080" and ":80" give the same origin.
    return scheme + "://" + host.toLowerCase() + ":" + juce::String (port.getIntValue());
}

bool sameOrigin (const juce::String& a, const juce::String& b)
{
    const auto origin = originOf (a);
    return origin.isNotEmpty() && origin == originOf (b);
}
} // namespace TR::GUI::WebView
