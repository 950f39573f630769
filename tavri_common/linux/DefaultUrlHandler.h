#pragma once

#include <juce_core/juce_core.h>

namespace TR::Linux
{
/** Hands url to the desktop's default URL handler (xdg-open on Linux) as a
    single argument, with no shell in between: an address can't become a
    command, whatever characters it holds. The caller decides which
    addresses may go (see the web view's new-window rule).

    The handler runs in a session of its own with none of our file
    descriptors beyond the standard ones, so the browser it may start
    outlives this app and holds none of its pipes. Its exit status is awaited
    on a thread of its own; a failure is printed there. Returns an empty
    string when the handler was started, else why it could not be. Any
    thread. Elsewhere than on Linux it uses JUCE's launcher. */
juce::String openWithDefaultHandler (const juce::String& url);
} // namespace TR::Linux
