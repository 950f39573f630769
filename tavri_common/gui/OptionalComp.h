#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace TR::GUI
{
/** A component owning at most one child, which fills it. Used for every
    optional or replaceable child (main component, splash, navigation bar). */
class OptionalComp : public juce::Component
{
public:
    OptionalComp();
    ~OptionalComp() override;

    /** Takes ownership of newChild (which may be null), deleting the previous
        child first; shows the new child and lays it out. */
    void set (juce::Component* newChild);

    /** Deletes the child, if any, and lays out. */
    void clear();

    juce::Component* getChild() const noexcept { return child.get(); }

    void resized() override;

private:
    std::unique_ptr<juce::Component> child;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionalComp)
};
} // namespace TR::GUI
