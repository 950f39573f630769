#include "HostCommands.h"

#include "tavri_common/threads/Threads.h"

namespace TR::GUI::MusiciansApp::HostCommands
{
void getHostInfo (WebView::Request& request)
{
    request.response["vendor"] = "Tavri";
}

void browseFolder (Comp& comp, WebView::Request&)
{
    // A rebuild of the main component may come between posting and running.
    TR::Threads::callOnMessageThread ([safe = juce::Component::SafePointer<Comp> (&comp)]
    {
        if (safe != nullptr)
            safe->browseForSaveDir();
    });
}
} // namespace TR::GUI::MusiciansApp::HostCommands
