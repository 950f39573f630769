#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TR::Linux
{
/** JUCE moves an embedded native window (XEmbedComponent, the web view's on
    Linux) only when the component holding it moves within its own parent;
    when an ancestor moves instead (a frame that keeps the view out of sight
    during a splash, then moves it into place) the native window stays
    behind. This follows every ancestor and puts the embedded windows among
    the watched component's children where the component now is.

    Leans on JUCE 8.0.6's Linux XEmbedComponent (updateEmbeddedBounds, as in
    our patched tree). Does nothing elsewhere than on Linux. Message thread only. */
class EmbeddedWindowFollower : private juce::ComponentMovementWatcher
{
public:
    explicit EmbeddedWindowFollower (juce::Component& watched);

private:
    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}

    juce::Component& component;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedWindowFollower)
};
} // namespace TR::Linux
