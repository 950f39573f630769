#pragma once

#include "tavri_common/gui/OptionalComp.h"
#include "tavri_webview/EditorHolder.h"

namespace TR::GUI::WebView
{
/** The web app frame: a splash on a dark background while the home page
    loads out of sight, then the web view (and bar) filling the frame. */
class App : public juce::Component
{
public:
    explicit App (const juce::String& url);
    ~App() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    bool webViewShown = false;
    EditorHolder editorHolder;
    OptionalComp splashSlot;

private:
    void homePageLoaded();

    /// Why the web view cannot start, shown under the splash; empty when it can.
    juce::String webEngineProblem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (App)
};
} // namespace TR::GUI::WebView
