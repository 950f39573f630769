#pragma once

#include <juce_core/juce_core.h>

namespace TR::GUI::WebView
{
/** What a page may use beyond the bridge. The web app records takes and
    talkback, so the endpoint's page gets the microphone, as a browser gives
    it after the user agreed; nothing else (camera, location, notifications,
    reading the clipboard, ...) and no other page. WebKit names the top
    frame's address, not the asking frame: frames of another origin only ask
    at all when the endpoint's own page delegates the microphone to them
    (<iframe allow="microphone">), as in a browser. */
namespace Permissions
{
/** True when a request of this kind (JUCE's kind names) from a page whose top
    frame shows pageURL may be granted, the endpoint being homeURL. */
bool allows (const juce::String& kind, const juce::String& pageURL, const juce::String& homeURL);

/** The kind as shown in a log line; a page can't make it long. */
juce::String forLog (const juce::String& kind);
} // namespace Permissions
} // namespace TR::GUI::WebView
