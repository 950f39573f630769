#pragma once

#include "tavri_common/gui/OptionalComp.h"
#include "tavri_webview/View.h"

namespace TR::GUI::WebView
{
/** The web view, with the navigation bar above it when "navbar.txt" existed
    when this holder was built. */
class EditorHolder : public juce::Component
{
public:
    explicit EditorHolder (const juce::String& url);
    ~EditorHolder() override;

    void resized() override;

    View webView;
    /** Declared after webView so the bar, which refers to it, goes first. */
    OptionalComp navBarSlot;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorHolder)
};
} // namespace TR::GUI::WebView
