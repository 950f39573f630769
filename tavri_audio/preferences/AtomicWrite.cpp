/*
 * Replaces a file's text through a hidden temporary sibling: the text is written in full, flushed,
 * renamed over the target, and then the folder is flushed. Any failure before the rename leaves
 * the target untouched.
 */
#include "tavri_audio/preferences/AtomicWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace TR::Audio
{
bool writeAtomically (const juce::File& file, const juce::String& text, juce::String& problem)
{
    const auto folder = file.getParentDirectory();
    if (! folder.createDirectory())
    {
        problem = "the folder " + folder.getFullPathName() + " could not be created";
        return false;
    }

    // A name not yet in the folder, starting with "."; O_EXCL below refuses it if another writer
    // takes the name first.
    const auto temp = folder.getNonexistentChildFile ("." + file.getFileName() + ".tmp", "", false);
    const auto tempPath = temp.getFullPathName().toStdString();

    const int fd = ::open (tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        problem = "the temporary file " + temp.getFullPathName() + " could not be created: " + juce::String (std::strerror (errno));
        return false;
    }

    const auto bytes = text.toStdString();
    size_t done = 0;
    bool ok = true;

    while (ok && done < bytes.size())
    {
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);
        // Retried when interrupted; a partial write resumes where it stopped, and zero bytes
        // written counts as a failure so the loop can't spin.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += (size_t) n;
    }

    // Flushed before the rename so that a crash cannot leave the target's name pointing at an
    // empty file.
    ok = ok && ::fsync (fd) == 0;
    // close runs even after an earlier failure, so the descriptor is always released.
    ok = (::close (fd) == 0) && ok;

    if (! ok || std::rename (tempPath.c_str(), file.getFullPathName().toRawUTF8()) != 0)
    {
        problem = "writing " + file.getFullPathName() + " failed: " + juce::String (std::strerror (errno));
        ::unlink (tempPath.c_str());
        return false;
    }

    // The rename lives in the folder: until the folder is on disk, a power
    // cut can bring back the old file, or neither.
    const int folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || ::fsync (folderFd) != 0)
        problem = file.getFullPathName() + " was written but its folder could not be synced to disk ("
                  + juce::String (std::strerror (errno)) + "); a power cut may undo the change";
    if (folderFd >= 0)
        ::close (folderFd);

    return true;
}
} // namespace TR::Audio
