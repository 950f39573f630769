/*
 * Finds developer flag files in a desktop folder and writes text files, replacing anything at the
 * path.
 */
#include "tavri_common/files/Files.h"

namespace TR::Files
{
juce::File getFlagFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("TavriDev");
}

bool checkFlag (const juce::String& name)
{
    return getFlagFolder().getChildFile (name).existsAsFile();
}

void write (const juce::File& file, const juce::String& text)
{
    // This deletes a folder too, with its contents; create() then makes any missing parent
    // folders.
    if (file.exists())
        file.deleteRecursively (true);

    file.create();

    juce::FileOutputStream out (file, 32768);
    if (! out.openedOk())
        return;

    out.writeText (text, false, false, nullptr);
    out.flush();
}
} // namespace TR::Files
