/*
 * Watches a component's position through all its ancestors. On each move or resize it has every
 * embedded native window among the component's direct children recompute its bounds.
 */
#include "tavri_common/linux/EmbeddedWindowFollower.h"

#if JUCE_LINUX
 #include <juce_gui_extra/juce_gui_extra.h>
#endif

namespace TR::Linux
{
EmbeddedWindowFollower::EmbeddedWindowFollower (juce::Component& watched)
    : juce::ComponentMovementWatcher (&watched), component (watched)
{
}

void EmbeddedWindowFollower::componentMovedOrResized (bool, bool)
{
   #if JUCE_LINUX
    for (auto* child : component.getChildren())
        if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (child))
            embedded->updateEmbeddedBounds();
   #endif
}
} // namespace TR::Linux
