#pragma once

#include <juce_core/juce_core.h>

namespace TR::GUI::MusiciansApp
{
/** The web endpoint the flag files ask for, looked up afresh on every call:
    "localhost.txt" wins, then "staging.txt", otherwise production. */
juce::String chooseEndpoint();
} // namespace TR::GUI::MusiciansApp
