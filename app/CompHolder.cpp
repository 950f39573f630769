#include "CompHolder.h"

namespace TR::GUI::MusiciansApp
{
CompHolder::CompHolder()
{
    setSize (1200, 800);
}

CompHolder::~CompHolder() = default;

void CompHolder::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e0e11));
}
} // namespace TR::GUI::MusiciansApp
