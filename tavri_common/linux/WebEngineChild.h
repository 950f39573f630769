#pragma once

#include <optional>

namespace TR::Linux
{
/** On Linux JUCE's web view runs its engine in this same binary, started
    again with "--juce-gtkwebkitfork-child". An application's entry
    (START_JUCE_APPLICATION) catches that by itself; any other main() that
    shows a web view (the tests') calls this first: when the arguments ask for
    the engine it runs it and returns its exit code, otherwise nothing.

    Leans on JUCE 8.0.6's Linux web view internals (juce_gtkWebkitMain, as in
    our patched tree). Returns nothing elsewhere than on Linux. */
std::optional<int> runWebEngineChildIfAsked (int argc, char** argv);
} // namespace TR::Linux
