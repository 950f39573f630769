#pragma once

#include "tavri_audio/preferences/LockedFile.h"
#include "tavri_common/serializing/Serializing.h"

#include <juce_events/juce_events.h>

namespace TR::Audio
{
/** "Preferences.json" in the "Tavri" folder under the application-data folder's "Application Support". */
juce::File getConfigFile();

/** The user's download folder, loaded from the preferences file on first use
    and saved when it changes and at shutdown. One per process. */
class Preferences : public juce::DeletedAtShutdown
{
public:
    Preferences();
    ~Preferences() override;

    /** {"path": full path of the download folder}. */
    json toJSON() const;

    /** Writes toJSON() at an indent of 4 over the preferences file: to a
        temporary file beside it first, then renamed over it, so a crash
        mid-save leaves the old file whole. Failures print one line. */
    void save() const;

    /** The download folder; assign it (from any thread) and then save(). */
    LockedFile path;

    JUCE_DECLARE_SINGLETON (Preferences, false)
};
} // namespace TR::Audio
