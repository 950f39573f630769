#include "tavri_audio/preferences/Preferences.h"

#include "tavri_audio/preferences/AtomicWrite.h"
#include "tavri_audio/preferences/KeepAside.h"

#include <iostream>

namespace TR::Audio
{
JUCE_IMPLEMENT_SINGLETON (Preferences)

juce::File getConfigFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Tavri")
        .getChildFile ("Preferences.json");
}

namespace
{
    /** Text that holds something (not only white space) but no JSON object. */
    bool isUnreadable (const juce::String& text, const json& parsed)
    {
        return ! parsed.is_object() && text.trim().isNotEmpty();
    }
} // namespace

Preferences::Preferences()
    : path (juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tavri"))
{
    const auto file = getConfigFile();
    if (! file.existsAsFile())
        return;

    const auto text = file.loadFileAsString();
    const auto parsed = TR::Serializing::parse (text);
    if (parsed.is_object())
        loaded = parsed;

    if (isUnreadable (text, parsed))
        std::cout << "Preferences: " << file.getFullPathName()
                  << " is not a JSON object; using the default download folder (the file is kept aside before it is saved over)"
                  << std::endl;
    else if (parsed.is_object() && parsed.contains ("path") && parsed["path"].is_string())
        path = juce::File (juce::String::fromUTF8 (parsed["path"].get<std::string>().c_str()));
    else
        std::cout << "Preferences: " << file.getFullPathName()
                  << " holds no \"path\" string; using the default download folder" << std::endl;
}

Preferences::~Preferences()
{
    save();
    clearSingletonInstance();
}

json Preferences::toJSON() const
{
    return json { { "path", path.getFullPathName().toStdString() } };
}

void Preferences::save() const
{
    const auto file = getConfigFile();
    auto document = loaded;

    // What is there now is what the save keeps: another instance or an editor may have written it since.
    if (file.existsAsFile())
    {
        const auto text = file.loadFileAsString();
        const auto parsed = TR::Serializing::parse (text);
        if (parsed.is_object())
        {
            document = parsed;
        }
        else if (isUnreadable (text, parsed))
        {
            juce::String problem;
            const auto kept = keepAside (file, problem);
            if (kept == juce::File())
            {
                std::cout << "Preferences not saved: " << file.getFullPathName() << " is not a JSON object and "
                          << problem << std::endl;
                return;
            }
            std::cout << "Preferences: " << file.getFullPathName() << " was not a JSON object; kept as "
                      << kept.getFullPathName() << std::endl;
        }
    }

    document["path"] = path.getFullPathName().toStdString();
    juce::String problem;
    const auto saved = writeAtomically (file, juce::String::fromUTF8 (document.dump (4).c_str()), problem);
    if (! saved)
        std::cout << "Preferences not saved: " << problem << std::endl;
    else if (problem.isNotEmpty())
        std::cout << "Preferences: " << problem << std::endl;
}
} // namespace TR::Audio
