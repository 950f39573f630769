#include "tavri_audio/preferences/KeepAside.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace TR::Audio
{
juce::File keepAside (const juce::File& file, juce::String& problem)
{
    const auto from = file.getFullPathName();
    for (int n = 1; n <= 1000; ++n)
    {
        const auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + ".unreadable"
                                                + (n == 1 ? juce::String() : " (" + juce::String (n) + ")")
                                                + file.getFileExtension());
        const auto to = aside.getFullPathName();

        // A link leaves no moment without the file; a move where links are not
        // to be had. Neither ever takes a name that is already there.
        if (::link (from.toRawUTF8(), to.toRawUTF8()) == 0)
            return aside;
        if (errno != EEXIST
            && ::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
        {
            problem = from + " could not be kept as " + to + " (" + juce::String (std::strerror (errno)) + ")";
            return {};
        }
    }

    problem = "no free name beside " + from + " to keep it under";
    return {};
}
} // namespace TR::Audio
