/*
 * Guards a juce::File with a lock taken by both assignment and get, so that threads can share it.
 */
#include "tavri_audio/preferences/LockedFile.h"

namespace TR::Audio
{
LockedFile& LockedFile::operator= (const juce::File& newFile)
{
    const juce::ScopedLock sl (lock);
    file = newFile;
    return *this;
}

juce::File LockedFile::get() const
{
    const juce::ScopedLock sl (lock);
    return file;
}
} // namespace TR::Audio
