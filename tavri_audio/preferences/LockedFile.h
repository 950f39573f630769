#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** A juce::File that may be assigned on one thread while another reads it:
    every read hands out a copy taken under a lock. Reads and assigns like a
    plain juce::File member. */
class LockedFile
{
public:
    LockedFile() = default;
    explicit LockedFile (juce::File initial) : file (std::move (initial)) {}

    LockedFile& operator= (const juce::File& newFile);

    juce::File get() const;
    operator juce::File() const { return get(); }

    juce::String getFullPathName() const { return get().getFullPathName(); }
    juce::File getChildFile (const juce::String& relativePath) const { return get().getChildFile (relativePath); }

private:
    mutable juce::CriticalSection lock;
    juce::File file;

    JUCE_DECLARE_NON_COPYABLE (LockedFile)
};
} // namespace TR::Audio
