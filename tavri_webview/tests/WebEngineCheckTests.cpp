#include "tavri_webview/WebEngineCheck.h"

#include <gtest/gtest.h>

namespace
{
// The build machine has the development packages, so every name JUCE asks
// for must open; a wrong name here would make the app warn for nothing.
TEST (WebEngineCheck, FindsEveryLibraryOnAMachineThatHasThem)
{
    const auto missing = TR::GUI::WebView::findMissingWebEngineLibraries();
    EXPECT_TRUE (missing.isEmpty()) << missing.joinIntoString (", ");
    EXPECT_TRUE (TR::GUI::WebView::describeWebEngineProblem (missing).isEmpty());
}

TEST (WebEngineCheck, NamesWhatIsMissingInPlainWords)
{
    const auto text = TR::GUI::WebView::describeWebEngineProblem ({ "libwebkit2gtk-4.1.so.0", "libsoup-3.0.so.0" });
    EXPECT_TRUE (text.startsWith ("The web view cannot start: libwebkit2gtk-4.1.so.0, libsoup-3.0.so.0 cannot be opened.")) << text;
}
} // namespace
