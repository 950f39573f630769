#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace TR::Testing
{
/** Runs the message loop until the predicate holds or the time is up.
    Returns the predicate's last value. Call on the message thread. */
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs = 5000);

/** Runs the message loop for the given time. */
void pumpFor (int milliseconds);

/** A fresh folder under the system's temporary folder, deleted with the object. */
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const juce::File& get() const { return dir; }
    juce::File operator/ (const juce::String& child) const { return dir.getChildFile (child); }

private:
    juce::File dir;
};

/** Points HOME at a fresh folder for the object's life, so the desktop, Music
    and application-data folders that JUCE derives from it are private. */
class IsolatedHome
{
public:
    IsolatedHome();
    ~IsolatedHome();
    juce::File home() const { return dir.get(); }
    juce::File flagFolder() const { return home().getChildFile ("Desktop").getChildFile ("TavriDev"); }

private:
    TempDir dir;
    juce::String previous;
};
} // namespace TR::Testing
