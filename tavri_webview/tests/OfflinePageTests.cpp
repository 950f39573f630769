/*
 * Builds a View for each home address and reads the offline page it writes to a local file. It
 * checks the title and that the home address sits in the tavri-home meta tag.
 */
#include "tavri_webview/View.h"

#include <gtest/gtest.h>

namespace
{
TEST (View, OfflinePageLeadsBackToTheWebAppNotToTheFileSystemRoot)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs an X display: run it through ctest, or testing/with_xvfb.py";

    struct Case { juce::String home, expectedAttribute; };
    // The home is HTML-escaped in the attribute: quote, angle brackets, ampersand and apostrophe
    // become entities, so it cannot end the attribute. An empty home gives content="".
    const Case cases[] = {
        { "http://localhost:5173/", "content=\"http://localhost:5173/\"" },
        { "https://a.example/x?q=\"<b>&c='d'", "content=\"https://a.example/x?q=&quot;&lt;b&gt;&amp;c=&#39;d&#39;\"" },
        { "", "content=\"\"" },
    };

    for (const auto& c : cases)
    {
        TR::GUI::WebView::View view (c.home);
        const auto file = juce::URL (view.getOfflineURL()).getLocalFile();
        const auto text = file.loadFileAsString();

        EXPECT_TRUE (text.contains ("<title>Your Beat is Disconnected - Tavri</title>")) << c.home;
        EXPECT_TRUE (text.contains ("<meta name=\"tavri-home\" " + c.expectedAttribute + ">"))
            << c.home << "\n" << text.substring (0, 600);
    }
}
} // namespace
