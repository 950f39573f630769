#include "Comp.h"

#include "Commands.h"

namespace TR::GUI::MusiciansApp
{
Comp::Comp (const juce::String& url)
    : app (url)
{
    addAndMakeVisible (app);
    app.onHomeLoad = [this] { announcePrefsUpdate(); };
    registerCommands (*this, getWebView());

    auto& webView = getWebView();

    if (webView.homeURL.isNotEmpty())
        webView.goToURL (webView.homeURL);
}

Comp::~Comp() = default;

void Comp::resized()
{
    app.setBounds (getLocalBounds());
}

void Comp::announcePrefsUpdate()
{
    // Until the preferences exist the download folder is the default one.
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    getWebView().call ("onDownloadDefaultPathSet", json { { "path", folder.getFullPathName().toStdString() } });
}
} // namespace TR::GUI::MusiciansApp
