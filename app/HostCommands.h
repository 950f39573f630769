#pragma once

#include "Comp.h"

namespace TR::GUI::MusiciansApp::HostCommands
{
/** "getHostInfo": answers {"vendor": "Tavri"}, whatever the payload. */
void getHostInfo (WebView::Request& request);

/** "browseFolder": opens the folder chooser on the message thread and
    answers at once; the choice reaches the page as an announcement. */
void browseFolder (Comp& comp, WebView::Request& request);
} // namespace TR::GUI::MusiciansApp::HostCommands
