#include "CompHolder.h"

#include "Comp.h"
#include "Endpoint.h"
#include "tavri_audio/cache/TempFolder.h"

namespace TR::GUI::MusiciansApp
{
CompHolder::CompHolder()
    // A killed run's fetched sources can be gigabytes: removed off the message thread.
    : leftovers ([] { Audio::TempFolder::removeLeftovers(); })
{
    addAndMakeVisible (holder);
    recreate();
    setSize (1200, 800);
}

CompHolder::~CompHolder()
{
    leftovers.join();
}

void CompHolder::recreate()
{
    auto* comp = new Comp (chooseEndpoint());
    holder.set (comp);
    comp->getWebView().reloadFunc = [this] { recreate(); };
}

void CompHolder::resized()
{
    holder.setBounds (getLocalBounds());
}
} // namespace TR::GUI::MusiciansApp
