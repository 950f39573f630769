/*
 * Owns at most one child component and keeps it filling this one: set replaces the child, clear
 * deletes it, and both lay out again at once.
 */
#include "tavri_common/gui/OptionalComp.h"

namespace TR::GUI
{
OptionalComp::OptionalComp() = default;
OptionalComp::~OptionalComp() = default;

void OptionalComp::set (juce::Component* newChild)
{
    child.reset();
    child.reset (newChild);

    if (child != nullptr)
    {
        child->setVisible (true);
        addAndMakeVisible (*child);
    }

    resized();
}

void OptionalComp::clear()
{
    child.reset();
    resized();
}

void OptionalComp::resized()
{
    if (child != nullptr)
        child->setBounds (getLocalBounds());
}
} // namespace TR::GUI
