#include "tavri_audio/preferences/Preferences.h"

#include "tavri_audio/preferences/AtomicWrite.h"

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

Preferences::Preferences()
    : path (juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tavri"))
{
    const auto file = getConfigFile();
    if (! file.existsAsFile())
        return;

    const auto parsed = TR::Serializing::parse (file.loadFileAsString());

    if (parsed.is_object() && parsed.contains ("path") && parsed["path"].is_string())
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
    juce::String problem;
    if (! writeAtomically (getConfigFile(), juce::String::fromUTF8 (toJSON().dump (4).c_str()), problem))
        std::cout << "Preferences not saved: " << problem << std::endl;
}
} // namespace TR::Audio
