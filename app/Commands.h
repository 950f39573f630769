#pragma once

#include "Comp.h"

namespace TR::GUI::MusiciansApp
{
/** Registers the musician commands, in their fixed order, into the web
    view's command table; the handlers reach their state through comp. */
void registerCommands (Comp& comp, WebView::View& view);
} // namespace TR::GUI::MusiciansApp
