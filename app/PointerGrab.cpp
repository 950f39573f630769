// The X11 declarations JUCE keeps behind this switch: its display and its table of Xlib functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "PointerGrab.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace TR::GUI::MusiciansApp
{
void releaseWebViewPointerGrab ([[maybe_unused]] juce::Component& webView)
{
   #if JUCE_LINUX
    if (! juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        return;

    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    for (auto* child : webView.getChildren())
    {
        if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (child))
        {
            const auto host = (::Window) embedded->getHostWindowID();
            auto* x11 = juce::X11Symbols::getInstance();
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            x11->xUnmapWindow (display, host);
            x11->xMapWindow (display, host);
            x11->xSync (display, False);
        }
    }
   #endif
}
} // namespace TR::GUI::MusiciansApp
