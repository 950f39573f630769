#include "tavri_webview/WebEngineCheck.h"

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace TR::GUI::WebView
{
static juce::StringArray missingOf (std::initializer_list<const char*> names)
{
    juce::StringArray missing;
   #if JUCE_LINUX
    for (auto* name : names)
    {
        // Opened the way JUCE opens them, and deliberately never closed: GLib
        // and GTK cannot be unloaded again (the process crashes at exit), and
        // the web view keeps them loaded anyway.
        if (dlopen (name, RTLD_LAZY | RTLD_LOCAL) == nullptr)
            missing.add (name);
    }
   #else
    juce::ignoreUnused (names);
   #endif
    return missing;
}

juce::StringArray findMissingWebEngineLibraries()
{
   #if JUCE_LINUX
    // Either generation of WebKitGTK will do, as for JUCE.
    auto missing = missingOf ({ "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so" });
    if (! missing.isEmpty() && missingOf ({ "libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so" }).isEmpty())
        missing.clear();

    missing.addArray (missingOf ({ "libgtk-3.so", "libglib-2.0.so" }));
    return missing;
   #else
    return {};
   #endif
}

juce::String describeWebEngineProblem (const juce::StringArray& missing)
{
    if (missing.isEmpty())
        return {};

    return "The web view cannot start: " + missing.joinIntoString (", ")
         + " cannot be opened. Install the WebKitGTK 4.1 development package "
           "(libwebkit2gtk-4.1-dev) or see \"Runtime libraries\" in the README.";
}
} // namespace TR::GUI::WebView
