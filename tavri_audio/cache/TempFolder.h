#pragma once

#include <juce_core/juce_core.h>

/** Where this process keeps its temporary files (fetched sources, download
    bodies): a folder of its own in the system's temporary folder, named
    "tavri-run-<user id>-XXXXXX", made by mkdtemp (so only this account can list
    or open anything in it) and held under an flock for the process's whole
    life. A process that ends normally removes its folder; one that dies
    (a crash, SIGKILL) leaves it unlocked, and whoever looks for leftovers
    next removes it. A folder whose lock is held belongs to a live instance
    and is never touched. */
namespace TR::Audio::TempFolder
{
/** This process's folder, made on the first call (which first removes
    leftovers). An invalid File, with one line printed, when it can't be made:
    nothing temporary can be stored then. Any thread. */
juce::File get();

/** A name in get() that nothing has yet, ending in the suffix. */
juce::File newFile (const juce::String& suffix);

/** Removes the folders of this account's processes that died, in the
    system's temporary folder (or in `parent`), printing a line for each.
    Touches nothing of a live process's. Any thread, any time. Returns how
    many were removed. */
int removeLeftovers();
int removeLeftovers (const juce::File& parent);
} // namespace TR::Audio::TempFolder
