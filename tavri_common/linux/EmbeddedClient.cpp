// The X11 declarations JUCE keeps behind this switch (Linux only): its
// display and its table of Xlib functions. It must come before any JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "tavri_common/linux/EmbeddedClient.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace TR::Linux
{
unsigned long embeddedClientWindow ([[maybe_unused]] juce::Component& host)
{
   #if JUCE_LINUX
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return 0;

    for (auto* child : host.getChildren())
    {
        auto* embedded = dynamic_cast<juce::XEmbedComponent*> (child);

        if (embedded == nullptr)
            continue;

        auto* x11 = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (x11->xQueryTree (display, (::Window) embedded->getHostWindowID(), &root, &parent, &children, &count) == 0)
            return 0;

        const auto client = count > 0 ? children[count - 1] : 0;

        if (children != nullptr)
            x11->xFree (children);

        return client;
    }
   #endif

    return 0;
}
} // namespace TR::Linux
