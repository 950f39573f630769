#pragma once

#include "tavri_common/gui/ImageButton.h"
#include "tavri_webview/View.h"

namespace TR::GUI
{
/** The developer navigation strip above the web view: back, forward, refresh,
    and home, which asks the owner to rebuild everything through reloadFunc. */
class NavBar : public juce::Component
{
public:
    explicit NavBar (WebView::View& view);
    ~NavBar() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    WebView::View& webView;
    ImageButton back, forward, refresh, home;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NavBar)
};
} // namespace TR::GUI
