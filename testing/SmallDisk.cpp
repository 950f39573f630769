/*
 * Makes a folder that can hold only a set number of bytes, picking the method by effective user:
 * as root it mounts a tmpfs of that size on the temp folder, otherwise it lowers the process's
 * soft file-size limit. The destructor undoes whichever step succeeded, and fillUpTo acts only on
 * a mount.
 */
#include "testing/SmallDisk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace TR::Testing
{
namespace
{
    // The file-size limit in force before the constructor changed it, which the destructor puts
    // back.
    rlimit previousLimit {};
} // namespace

SmallDisk::SmallDisk (std::int64_t bytes) : size (bytes)
{
    if (::geteuid() == 0)
    {
        const auto options = "size=" + std::to_string (bytes) + ",mode=0755";
        mounted = ::mount ("tavri-small-disk", dir.get().getFullPathName().toRawUTF8(), "tmpfs", 0, options.c_str()) == 0;
        if (! mounted)
            ADD_FAILURE() << "could not mount a tmpfs as root: " << std::strerror (errno);
        return;
    }

    // A write past the limit raises SIGXFSZ, whose default is to end the process.
    std::signal (SIGXFSZ, SIG_IGN);
    ::getrlimit (RLIMIT_FSIZE, &previousLimit);
    rlimit limit = previousLimit;
    // Only the soft limit is lowered; the hard limit is unchanged, so the old soft limit can be
    // restored later.
    limit.rlim_cur = (rlim_t) bytes;
    limited = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mounted)
        ::umount2 (dir.get().getFullPathName().toRawUTF8(), MNT_DETACH);
    if (limited)
        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
}

void SmallDisk::fillUpTo (std::int64_t bytes) const
{
    struct statvfs info {};
    ASSERT_EQ (::statvfs (dir.get().getFullPathName().toRawUTF8(), &info), 0);
    const auto free = (std::int64_t) info.f_bavail * (std::int64_t) info.f_frsize;
    // Without a mount the free space belongs to the host disk, so nothing is filled.
    if (! mounted || free <= bytes)
        return;

    juce::FileOutputStream filler (dir / ".filler");
    ASSERT_TRUE (filler.openedOk());
    // For example, with 1000000 bytes free and bytes = 4096, the filler takes 995904.
    filler.writeRepeatedByte (0, (size_t) (free - bytes));
    filler.flush();
}
} // namespace TR::Testing
