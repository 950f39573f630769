#pragma once

#include <juce_core/juce_core.h>

namespace TR::Audio
{
/** A file an export created: its path and, until a writer takes it, the
    descriptor it is open on for writing. */
struct CreatedFile
{
    juce::File file;
    int descriptor = -1;
};

/** The project's folder inside the download folder, held open while an
    export creates its files there, so everything is created and removed
    inside that one folder whatever happens to the paths around it.

    The download folder is the user's choice and is taken as it is (it may be
    a link to another disk) and created when missing. The project folder in it
    must be a real folder: when a symbolic link stands at its name the export
    is refused, since following it would write wherever the link points.
    Files are created exclusively and never through a link (an existing file,
    folder or link, dangling or not, counts as taken), so writers in other
    processes never share a name. Throws ExportFailure. */
class ExportFolder
{
public:
    ExportFolder (const juce::File& downloadFolder, const juce::String& folderName);
    ~ExportFolder();

    const juce::File& getFile() const { return folder; }

    /** A new file named stem + extension, or the next free name in the
        numbering ("X (1).wav", "X (2).wav"...). The stem must be one safe
        path component (makeSafeName). */
    CreatedFile create (const juce::String& stem, const juce::String& extension);

    /** Removes a file this folder created (the name itself, never what a
        link there would point to). */
    void remove (const juce::File& file) const;

    /** Throws, saying how much is needed and free, when `bytes` will not fit
        on the file system where the project's folder in the download folder
        is or would be created. Creates nothing, so a refused export leaves
        no trace, not even a folder. */
    static void checkFreeSpace (const juce::File& downloadFolder, const juce::String& folderName, std::int64_t bytes);

private:
    juce::File folder;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (ExportFolder)
};
} // namespace TR::Audio
