#include "tavri_audio/cache/TempFolder.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TR::Audio::TempFolder
{
namespace
{
    juce::String namePrefix()
    {
        return "tavri-run-" + juce::String ((int) ::getuid()) + "-";
    }

    juce::File systemTempFolder()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    juce::String errorText()
    {
        return juce::String (std::strerror (errno));
    }

    /** Empties the open folder (we put only plain files in it) and removes it
        from its parent. False, with the reason, when anything stays. */
    bool removeFolder (int parentFd, const char* name, int folderFd, juce::String& problem)
    {
        const int listFd = ::dup (folderFd);
        auto* list = listFd >= 0 ? ::fdopendir (listFd) : nullptr;
        if (list == nullptr)
        {
            problem = errorText();
            if (listFd >= 0)
                ::close (listFd);
            return false;
        }

        bool ok = true;
        while (auto* entry = ::readdir (list))
        {
            if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
                continue;
            // A link is removed, never followed.
            if (::unlinkat (folderFd, entry->d_name, entry->d_type == DT_DIR ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            {
                problem = juce::String (entry->d_name) + ": " + errorText();
                ok = false;
            }
        }
        ::closedir (list);

        if (ok && ::unlinkat (parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        {
            problem = errorText();
            ok = false;
        }
        return ok;
    }

    /** The process's own folder, locked while the process lives. */
    class Own
    {
    public:
        Own()
        {
            removeLeftovers (systemTempFolder());
            const auto parent = systemTempFolder();

            // A cleaner in another process may take a fresh folder's lock in
            // the moment before we do, and remove it: then we try again.
            for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
            {
                auto pattern = parent.getChildFile (namePrefix() + "XXXXXX").getFullPathName().toStdString();
                if (::mkdtemp (pattern.data()) == nullptr)
                {
                    std::cout << "Temporary files: no private folder could be made in " << parent.getFullPathName()
                              << " (" << errorText() << "); fetched sources can't be stored" << std::endl;
                    return;
                }

                const int candidate = ::open (pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                struct stat opened {}, named {};
                if (candidate >= 0 && ::flock (candidate, LOCK_EX | LOCK_NB) == 0 && ::fstat (candidate, &opened) == 0
                    && ::lstat (pattern.c_str(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
                {
                    fd = candidate;
                    folder = juce::File (juce::String::fromUTF8 (pattern.c_str()));
                }
                else if (candidate >= 0)
                {
                    ::close (candidate);
                }
            }

            if (fd < 0)
                std::cout << "Temporary files: no private folder could be kept in " << parent.getFullPathName()
                          << "; fetched sources can't be stored" << std::endl;
        }

        ~Own()
        {
            if (fd < 0)
                return;

            const int parentFd = ::open (folder.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            juce::String problem;
            if (parentFd < 0 || ! removeFolder (parentFd, folder.getFileName().toRawUTF8(), fd, problem))
                std::cout << "Temporary files: " << folder.getFullPathName() << " could not be removed ("
                          << (parentFd < 0 ? errorText() : problem) << ")" << std::endl;
            if (parentFd >= 0)
                ::close (parentFd);
            ::close (fd);
        }

        juce::File folder;

    private:
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (Own)
    };

    Own& own()
    {
        static Own instance;
        return instance;
    }
} // namespace

juce::File get()
{
    return own().folder;
}

juce::File newFile (const juce::String& suffix)
{
    const auto folder = get();
    if (folder == juce::File())
        return {};

    // The folder is this process's alone, so a counter is enough to keep
    // names apart (and, unlike the shared random generator, safe on any thread).
    static std::atomic<std::uint64_t> made { 0 };
    return folder.getNonexistentChildFile ("t" + juce::String ((juce::int64) ++made), suffix, false);
}

int removeLeftovers()
{
    return removeLeftovers (systemTempFolder());
}

int removeLeftovers (const juce::File& parent)
{
    const int parentFd = ::open (parent.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return 0;

    auto* list = ::fdopendir (::dup (parentFd));
    if (list == nullptr)
    {
        ::close (parentFd);
        return 0;
    }

    const auto prefix = namePrefix().toStdString();
    int removed = 0;
    while (auto* entry = ::readdir (list))
    {
        if (std::strncmp (entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;

        // Only real folders of this account; a link or someone else's is not ours to judge.
        struct stat info {};
        if (::fstatat (parentFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISDIR (info.st_mode)
            || info.st_uid != ::getuid())
            continue;

        const int fd = ::openat (parentFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;

        // Held: a live process's. Free: its process is gone (the kernel drops
        // the lock with the last descriptor, however the process ended).
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            const auto path = parent.getChildFile (entry->d_name).getFullPathName();
            juce::String problem;
            if (removeFolder (parentFd, entry->d_name, fd, problem))
            {
                ++removed;
                std::cout << "Temporary files: removed " << path << ", left by a run that ended without cleaning up" << std::endl;
            }
            else
            {
                std::cout << "Temporary files: " << path << ", left by an earlier run, could not be removed (" << problem << ")" << std::endl;
            }
        }
        ::close (fd);
    }

    ::closedir (list);
    ::close (parentFd);
    return removed;
}
} // namespace TR::Audio::TempFolder
