#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TR::GUI::MusiciansApp
{
/** The window's content. */
class CompHolder : public juce::Component
{
public:
    CompHolder();
    ~CompHolder() override;

    void paint (juce::Graphics&) override;
};
} // namespace TR::GUI::MusiciansApp
