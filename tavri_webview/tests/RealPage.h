#pragma once

// A real page for the web view's tests: served over real HTTP, shown in a real
// View on the test's display.
#include "tavri_webview/View.h"

#include <memory>

namespace TR::GUI::WebView
{
/** python3's http.server on a free local port, serving a folder. */
class PageServer
{
public:
    explicit PageServer (const juce::File& folder)
    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        port = probe.getBoundPort();
        probe.close();

        process.start (juce::StringArray { "python3", "-m", "http.server", juce::String (port),
                                           "--bind", "127.0.0.1", "--directory", folder.getFullPathName() },
                       0);
        // Bounded wait until it accepts connections.
        for (int i = 0; i < 100 && ! accepting(); ++i)
            juce::Thread::sleep (50);
    }

    ~PageServer() { process.kill(); }

    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port) + "/" + path; }

    bool accepting() const
    {
        juce::StreamingSocket s;
        return s.connect ("127.0.0.1", port, 100);
    }

private:
    int port = 0;
    juce::ChildProcess process;
};

struct BrowserHost
{
    explicit BrowserHost (const juce::String& url)
        : view (std::make_unique<View> (url))
    {
        view->setBounds (0, 0, 400, 300);
        view->setVisible (true);
        view->addToDesktop (0);
    }

    std::unique_ptr<View> view;
};

/** CTest runs these tests on a private display (testing/with_xvfb.py). */
inline bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}
} // namespace TR::GUI::WebView
