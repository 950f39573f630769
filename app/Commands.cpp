#include "Commands.h"

#include <stdexcept>

namespace TR::GUI::MusiciansApp
{
static void notAvailableYet (WebView::Request&)
{
    throw std::runtime_error ("not available yet");
}

void registerCommands (Comp& comp, WebView::View& view)
{
    juce::ignoreUnused (comp);
    auto& table = view.commandHandlers;

    table["getHostInfo"] = [] (WebView::Request& request) { request.response = { { "vendor", "Tavri" } }; };
    table["prepareFile"] = notAvailableYet;
    table["browseFolder"] = notAvailableYet;
    table["exportFile"] = notAvailableYet;
    table["exportRegion"] = notAvailableYet;
    table["exportProject"] = notAvailableYet;
}
} // namespace TR::GUI::MusiciansApp
