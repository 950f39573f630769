/*
 * Test helpers: pumping the JUCE message loop until a condition holds or time runs out, a
 * temporary folder removed with its object, and HOME pointed at such a folder and then restored.
 */
#include "testing/Fixtures.h"

#include <cstdlib>

namespace TR::Testing
{
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        // At timeout the predicate is asked once more, so a condition that became true during the
        // last pump still counts.
        if (juce::Time::getMillisecondCounter() >= end)
            return predicate();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A random hex suffix, passed through getNonexistentChildFile, keeps concurrent tests from sharing
// a folder.
TempDir::TempDir()
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getNonexistentChildFile ("tavri-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), "", false))
{
    dir.createDirectory();
}

TempDir::~TempDir() { dir.deleteRecursively(); }

IsolatedHome::IsolatedHome()
    : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
{
    // setenv changes HOME for the whole process. The destructor writes back the value read before,
    // so nested instances must end in reverse order.
    setenv ("HOME", dir.get().getFullPathName().toRawUTF8(), 1);
}

IsolatedHome::~IsolatedHome()
{
    setenv ("HOME", previous.toRawUTF8(), 1);
}
} // namespace TR::Testing
