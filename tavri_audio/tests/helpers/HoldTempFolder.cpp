// A stand-in for a running instance, for the temporary folder tests: fetches
// the one URL it is given into its private temporary folder, prints how much
// its peak memory grew while fetching as "peak-growth <kB>", then "folder
// <path>" and "source <path>", holds them until its standard input closes,
// and ends normally (or is killed by the test).
#include "tavri_audio/cache/TempFolder.h"
#include "tavri_audio/fetch/ParseSources.h"

#include <iostream>
#include <string>

namespace
{
/** The kernel's high-water mark of the resident set, in kB. */
juce::int64 peakKilobytes()
{
    juce::StringArray status;
    status.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : status)
        if (line.startsWith ("VmHWM:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " URL" << std::endl;
        return 2;
    }

    // Growth, not the peak itself: a sanitizer's own memory would swamp that.
    const auto before = peakKilobytes();
    const auto sources = TR::Audio::parseSources (json { { "s", { { "url", argv[1] } } } }, TR::Audio::Sources {});
    std::cout << "peak-growth " << peakKilobytes() - before << std::endl;
    const auto found = sources.items.find ("s");
    if (found == sources.items.end())
    {
        std::cout << "no source" << std::endl;
        return 1;
    }

    std::cout << "folder " << TR::Audio::TempFolder::get().getFullPathName() << "\n"
              << "source " << found->second->file.getFile().getFullPathName() << std::endl;

    for (std::string line; std::getline (std::cin, line);)
    {
    }
    return 0;
}
