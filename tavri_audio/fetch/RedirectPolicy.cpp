/*
 * Decides from the two URLs' schemes alone whether a fetch may follow a redirect; hosts and paths
 * play no part.
 */
#include "tavri_audio/fetch/RedirectPolicy.h"

namespace TR::Audio
{
namespace
{
    /** The URL's scheme in lower case ("" when it has none). */
    juce::String schemeOf (const juce::String& url)
    {
        const auto end = url.indexOf ("://");
        return end > 0 ? url.substring (0, end).toLowerCase() : juce::String();
    }
} // namespace

juce::String refuseRedirect (const juce::String& from, const juce::String& to)
{
    const auto target = schemeOf (to);
    if (target != "http" && target != "https")
        return "it was redirected to a URL that is not http or https";

    if (schemeOf (from) == "https" && target == "http")
        return "it was redirected from https to plain http";

    return {};
}
} // namespace TR::Audio
