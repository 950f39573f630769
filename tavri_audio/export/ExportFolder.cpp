/*
 * Turns failed file operations into plain-language ExportFailure messages and keeps an export's
 * project folder open by descriptor, so every file is created and removed relative to it. The
 * constructor makes the download folder when missing, opens it, then creates or opens the project
 * folder inside it without following a link, closing the parent descriptor whether that succeeds
 * or throws. create opens names exclusively through the held descriptor, stepping through
 * getNextStem until one is free; remove unlinks through the same descriptor. checkFreeSpace is
 * static and creates nothing, so it can run before any folder exists.
 */
#include "tavri_audio/export/ExportFolder.h"

#include "tavri_audio/export/ExportFailure.h"
#include "tavri_audio/naming/NextName.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace TR::Audio
{
juce::String describeFileError (int error)
{
    switch (error)
    {
        // An exceeded quota gets the same advice as a full disk.
        case ENOSPC:
        case EDQUOT:
            return "the disk is full. Free some space or choose another download folder";
        case EACCES:
        case EPERM:
            return "permission denied. Choose a download folder you can write to";
        case EROFS:
            return "the disk is read-only. Choose another download folder";
        case ENAMETOOLONG:
            return "the name is too long for the file system";
        default:
            return juce::String (std::strerror (error));
    }
}

namespace
{
    std::string utf8 (const juce::String& s) { return s.toStdString(); }

    // Messages read "<what> <path>: <cause>", e.g. "Could not create /dl/P/X.wav: the disk is
    // full. Free some space..."; never returns.
    [[noreturn]] void fail (const juce::String& what, const juce::File& file, int error)
    {
        throw ExportFailure (what + " " + file.getFullPathName() + ": " + describeFileError (error));
    }

    // Returns an open descriptor that the caller must close; a folder already at the name is
    // accepted.
    int openProjectFolder (int parent, const juce::File& folder)
    {
        const auto name = utf8 (folder.getFileName());
        if (::mkdirat (parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            fail ("Could not create the folder", folder, errno);

        // O_NOFOLLOW makes a symbolic link at the name fail here instead of being entered, which
        // is how a link is refused.
        const auto fd = ::openat (parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;

        // Saved first because fstatat below may overwrite errno.
        const auto error = errno;
        struct stat info {};
        // This look only picks a clearer message; when it fails too, the open's own error is
        // reported.
        if (::fstatat (parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        {
            if (S_ISLNK (info.st_mode))
                throw ExportFailure (folder.getFullPathName() + " is a symbolic link, not a folder: exports are only "
                                     "written into a real folder inside the download folder. Remove or rename the link");
            if (! S_ISDIR (info.st_mode))
                throw ExportFailure (folder.getFullPathName() + " is a file, not a folder. Remove or rename it");
        }
        fail ("Could not open the folder", folder, error);
    }
} // namespace

ExportFolder::ExportFolder (const juce::File& downloadFolder, const juce::String& folderName)
    : folder (downloadFolder.getChildFile (folderName))
{
    // An empty path is rejected before anything is created or opened.
    if (downloadFolder.getFullPathName().isEmpty())
        throw ExportFailure ("No download folder is set. Choose one");

    // Another export (another process) may create it at the same moment: what counts is that it is there.
    if (! downloadFolder.isDirectory())
        if (const auto made = downloadFolder.createDirectory(); made.failed() && ! downloadFolder.isDirectory())
            throw ExportFailure ("Could not create the download folder " + downloadFolder.getFullPathName() + ": "
                                 + made.getErrorMessage());

    // Only the download folder is opened by path (it may be a link); from here on names are
    // resolved against this descriptor.
    const auto parent = ::open (downloadFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        fail ("Could not open the download folder", downloadFolder, errno);

    // The parent descriptor is only needed to reach the project folder, so it is closed on both
    // the normal and the throwing path.
    try
    {
        fd = openProjectFolder (parent, folder);
    }
    catch (...)
    {
        ::close (parent);
        throw;
    }
    ::close (parent);
}

ExportFolder::~ExportFolder()
{
    if (fd >= 0)
        ::close (fd);
}

CreatedFile ExportFolder::create (const juce::String& stem, const juce::String& extension)
{
    for (auto candidate = stem;; candidate = getNextStem (candidate))
    {
        const auto name = candidate + extension;
        // O_CREAT with O_EXCL fails with EEXIST on any existing entry, including a dangling link,
        // so no name is ever shared with another writer.
        const auto descriptor = ::openat (fd, utf8 (name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0)
            return { folder.getChildFile (name), descriptor };

        // Only a taken name moves on to the next stem, e.g. "X.wav" then "X (1).wav"; any other
        // error ends the export, naming the file.
        if (errno != EEXIST)
            fail ("Could not create", folder.getChildFile (name), errno);
    }
}

void ExportFolder::remove (const juce::File& file) const
{
    // Only the file's name is used, resolved against the held descriptor; the result of unlinkat
    // is ignored, so a name already gone is passed over silently.
    jassert (file.getParentDirectory() == folder);
    ::unlinkat (fd, utf8 (file.getFileName()).c_str(), 0);
}

void ExportFolder::checkFreeSpace (const juce::File& downloadFolder, const juce::String& folderName, std::int64_t bytes)
{
    // The nearest folder that exists is on the file system the files will be on.
    const auto folder = downloadFolder.getChildFile (folderName);
    // Walks up to the first existing directory, e.g. with /dl/P and /dl both missing it asks about
    // the parent of /dl; the root, whose parent is itself, stops the loop.
    auto existing = folder;
    while (! existing.isDirectory() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    struct statvfs info {};
    if (::statvfs (existing.getFullPathName().toRawUTF8(), &info) != 0)
        return; // then creating the folder or a file fails, and says why

    // f_bavail is blocks available to unprivileged users, in f_frsize units: 1000 blocks of 4096
    // bytes give 4096000 free, so an export of 5000000 bytes is refused.
    if (const auto free = (std::int64_t) info.f_bavail * (std::int64_t) info.f_frsize; bytes > free)
        throw ExportFailure ("Not enough free space in " + folder.getFullPathName() + ": the export needs "
                             + juce::File::descriptionOfSizeInBytes (bytes) + ", "
                             + juce::File::descriptionOfSizeInBytes (free)
                             + " are free. Free some space or choose another download folder");
}
} // namespace TR::Audio
