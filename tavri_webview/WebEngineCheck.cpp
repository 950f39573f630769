#include "tavri_webview/WebEngineCheck.h"

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace TR::GUI::WebView
{
/** A library JUCE opens by its soname, or else by the unversioned name the
    development package adds (the patched tree tries both, in that order). */
struct Library
{
    const char* soname;
    const char* devName;
};

static juce::StringArray missingOf (std::initializer_list<Library> libraries)
{
    juce::StringArray missing;
   #if JUCE_LINUX
    for (const auto& library : libraries)
    {
        // Opened the way JUCE opens them, and deliberately never closed: GLib
        // and GTK cannot be unloaded again (the process crashes at exit), and
        // the web view keeps them loaded anyway.
        if (dlopen (library.soname, RTLD_LAZY | RTLD_LOCAL) == nullptr
            && dlopen (library.devName, RTLD_LAZY | RTLD_LOCAL) == nullptr)
            missing.add (library.soname);
    }
   #else
    juce::ignoreUnused (libraries);
   #endif
    return missing;
}

juce::StringArray findMissingWebEngineLibraries()
{
   #if JUCE_LINUX
    // Either generation of WebKitGTK will do, as for JUCE.
    auto missing = missingOf ({ { "libwebkit2gtk-4.1.so.0", "libwebkit2gtk-4.1.so" },
                                { "libjavascriptcoregtk-4.1.so.0", "libjavascriptcoregtk-4.1.so" },
                                { "libsoup-3.0.so.0", "libsoup-3.0.so" } });
    if (! missing.isEmpty()
        && missingOf ({ { "libwebkit2gtk-4.0.so.37", "libwebkit2gtk-4.0.so" },
                        { "libjavascriptcoregtk-4.0.so.18", "libjavascriptcoregtk-4.0.so" },
                        { "libsoup-2.4.so.1", "libsoup-2.4.so" } }).isEmpty())
        missing.clear();

    missing.addArray (missingOf ({ { "libgtk-3.so.0", "libgtk-3.so" }, { "libglib-2.0.so.0", "libglib-2.0.so" } }));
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
         + " cannot be opened. Install the WebKitGTK 4.1 package "
           "(libwebkit2gtk-4.1-0) or see \"Install and runtime libraries\" in the README.";
}
} // namespace TR::GUI::WebView
