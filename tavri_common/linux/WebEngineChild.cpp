/*
 * When argv[1] is the web engine's child flag, on Linux builds with the web browser, it runs the
 * engine in this process and returns its exit code; otherwise it returns nothing.
 */
#include "tavri_common/linux/WebEngineChild.h"

#include <juce_core/juce_core.h>

#include <cstring>

#if JUCE_LINUX && JUCE_WEB_BROWSER
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);
#endif

namespace TR::Linux
{
std::optional<int> runWebEngineChildIfAsked ([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
   #if JUCE_LINUX && JUCE_WEB_BROWSER
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);
   #endif

    return std::nullopt;
}
} // namespace TR::Linux
