// The X11 declarations JUCE keeps behind this switch (Linux only): its
// display and its table of Xlib functions. It must come before any JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "tavri_common/linux/PointerGrab.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace TR::Linux
{
void releaseEmbeddedPointerGrab ([[maybe_unused]] juce::Component& host)
{
   #if JUCE_LINUX
    if (! juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        return;

    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    for (auto* child : host.getChildren())
    {
        if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (child))
        {
            const auto hostWindow = (::Window) embedded->getHostWindowID();
            auto* x11 = juce::X11Symbols::getInstance();
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            x11->xUnmapWindow (display, hostWindow);
            x11->xMapWindow (display, hostWindow);
            x11->xSync (display, False);
        }
    }
   #endif
}
} // namespace TR::Linux
