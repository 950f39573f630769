/*
 * Fills the web view's command table with the musician commands, keyed by the names the page
 * sends. Each entry hands the request to a handler in HostCommands or ExportCommands.
 */
#include "Commands.h"

#include "ExportCommands.h"
#include "HostCommands.h"

namespace TR::GUI::MusiciansApp
{
void registerCommands (Comp& comp, WebView::View& view)
{
    auto& table = view.commandHandlers;
    // Every lambda but getHostInfo's captures this address, so the table must not outlive comp.
    auto* c = &comp;

    table["getHostInfo"] = HostCommands::getHostInfo;
    table["prepareFile"] = [c] (WebView::Request& r) { ExportCommands::prepareFile (*c, r); };
    table["browseFolder"] = [c] (WebView::Request& r) { HostCommands::browseFolder (*c, r); };
    table["exportFile"] = [c] (WebView::Request& r) { ExportCommands::exportFile (*c, r); };
    table["exportRegion"] = [c] (WebView::Request& r) { ExportCommands::exportRegion (*c, r); };
    table["exportProject"] = [c] (WebView::Request& r) { ExportCommands::exportProject (*c, r); };
}
} // namespace TR::GUI::MusiciansApp
