#pragma once

#include "testing/Fixtures.h"

namespace TR::Testing
{
/** A folder with room for only so many bytes, for tests of a full disk.
    Run as root, it is a tmpfs of that size mounted for the object's life, so
    the free space is real and writes past it fail with ENOSPC. Otherwise it
    is an ordinary folder and the process's file-size limit (inherited by
    child processes) makes a write past the size in any one file fail: the
    same failure part-way through a file, reported as EFBIG. */
class SmallDisk
{
public:
    explicit SmallDisk (std::int64_t bytes);
    ~SmallDisk();

    const juce::File& get() const { return dir.get(); }
    juce::File operator/ (const juce::String& child) const { return dir / child; }

    /** True when the folder is a real small file system (free space shows it). */
    bool isFileSystem() const { return mounted; }

    /** Takes all but `bytes` of what is free, with a file of its own. */
    void fillUpTo (std::int64_t bytes) const;

private:
    TempDir dir;
    bool mounted = false;
    bool limited = false;
    std::int64_t size;
};
} // namespace TR::Testing
