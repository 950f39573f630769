#include "CompHolder.h"

#include "Comp.h"
#include "Endpoint.h"

namespace TR::GUI::MusiciansApp
{
CompHolder::CompHolder()
{
    addAndMakeVisible (holder);
    recreate();
    setSize (1200, 800);
}

CompHolder::~CompHolder() = default;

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
