#pragma once

#include "tavri_audio/preferences/LockedFile.h"
#include "tavri_common/serializing/Serializing.h"

#include <juce_events/juce_events.h>

namespace TR::Audio
{
/** "Preferences.json" in the "Tavri" folder under the application-data folder's "Application Support". */
juce::File getConfigFile();

/** The user's download folder, loaded from the preferences file on first use
    and saved when it changes and at shutdown. One per process. The file's
    other members (a newer version's, a hand edit's) are kept as they are;
    a file that is not a JSON object is never simply saved over. */
class Preferences : public juce::DeletedAtShutdown
{
public:
    Preferences();
    ~Preferences() override;

    /** {"path": full path of the download folder}. */
    json toJSON() const;

    /** Writes the file's object as it is now on disk (or as it was loaded,
        when it is gone or unreadable) with "path" set, at an indent of 4: to
        a temporary file beside it first, then renamed over it and the folder
        synced, so a crash mid-save leaves the old file whole. A file that is
        there but can't be read as a JSON object (a hand edit gone wrong, a
        file this account can't open) is first kept
        under another name beside it (see keepAside), with a line saying
        where; when it can't be, nothing is saved. Failures print one line. */
    void save() const;

    /** The download folder; assign it (from any thread) and then save(). */
    LockedFile path;

    JUCE_DECLARE_SINGLETON (Preferences, false)

private:
    json loaded = json::object(); ///< the file's object when it was read, every member
};
} // namespace TR::Audio
