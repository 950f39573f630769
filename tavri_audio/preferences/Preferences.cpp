/*
 * Loads the download folder from a JSON preferences file when the singleton is built, and writes
 * it back on save() and at destruction while keeping the file's other members. OnDisk classifies
 * the file as absent, a JSON object, blank or unparseable, or unreadable, and both the constructor
 * and save() act on that result. save() reads the file again, so members written since load win
 * over the loaded copy, and it moves a file that must be kept aside before the atomic write.
 */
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
    /** What the preferences file holds right now. */
    struct OnDisk
    {
        bool exists = false;
        json object;             ///< the file's JSON object; null when it holds none
        bool mustBeKept = false; ///< something is there that a save must not simply replace

        // exists stays false when there is no file; a blank or whitespace-only file exists with a
        // null object and mustBeKept false, so a save may write over it.
        explicit OnDisk (const juce::File& file)
        {
            if (! file.existsAsFile())
                return;

            exists = true;
            juce::FileInputStream in (file);
            if (! in.openedOk())
            {
                // Unreadable to us, but maybe not to its owner: never replaced unseen.
                mustBeKept = true;
                return;
            }

            const auto text = in.readEntireStreamAsString();
            const auto parsed = TR::Serializing::parse (text);
            if (parsed.is_object())
                object = parsed;
            else
                mustBeKept = text.trim().isNotEmpty(); // a hand edit gone wrong, another program's file
        }
    };
} // namespace

// path starts at the "Tavri" folder in the user's music folder and keeps it unless the file is a
// JSON object holding a string "path".
Preferences::Preferences()
    : path (juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tavri"))
{
    const auto file = getConfigFile();
    const OnDisk stored (file);
    if (! stored.exists)
        return;

    // loaded keeps every member, even without a usable "path", so save() can write them back if
    // the file is later gone or unreadable.
    if (stored.object.is_object())
        loaded = stored.object;

    if (stored.mustBeKept)
        std::cout << "Preferences: " << file.getFullPathName()
                  << " can't be read as a JSON object; using the default download folder (the file is kept aside before it is saved over)"
                  << std::endl;
    else if (loaded.contains ("path") && loaded["path"].is_string())
        path = juce::File (juce::String::fromUTF8 (loaded["path"].get<std::string>().c_str()));
    else
        std::cout << "Preferences: " << file.getFullPathName()
                  << " holds no \"path\" string; using the default download folder" << std::endl;
}

// Saves before the singleton pointer is cleared, so shutdown writes the latest path.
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
    const OnDisk stored (file);
    // A current object replaces the loaded copy wholesale; only "path" from memory is laid over
    // it.
    if (stored.object.is_object())
    {
        document = stored.object;
    }
    else if (stored.mustBeKept)
    {
        juce::String problem;
        const auto kept = keepAside (file, problem);
        // A default File back means the unreadable file could not be moved aside, and writing now
        // would destroy it, so nothing is saved.
        if (kept == juce::File())
        {
            std::cout << "Preferences not saved: " << file.getFullPathName() << " can't be read as a JSON object and "
                      << problem << std::endl;
            return;
        }
        std::cout << "Preferences: " << file.getFullPathName() << " could not be read as a JSON object; kept as "
                  << kept.getFullPathName() << std::endl;
    }

    document["path"] = path.getFullPathName().toStdString();
    juce::String problem;
    const auto saved = writeAtomically (file, juce::String::fromUTF8 (document.dump (4).c_str()), problem);
    // writeAtomically can succeed and still report a problem, which is worth one line.
    if (! saved)
        std::cout << "Preferences not saved: " << problem << std::endl;
    else if (problem.isNotEmpty())
        std::cout << "Preferences: " << problem << std::endl;
}
} // namespace TR::Audio
