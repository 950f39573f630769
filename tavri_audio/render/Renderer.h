#pragma once

#include "tavri_audio/cache/Sources.h"
#include "tavri_audio/naming/ExportResults.h"
#include "tavri_common/threads/Cancellation.h"

#include <map>
#include <string>

namespace TR::Audio
{
/** The render state the main window keeps: export commands hold the lock for
    their whole render and write, so exports never overlap and the source
    cache is not replaced mid-render. */
struct Renderer
{
    juce::CriticalSection lock;                   ///< recursive
    std::map<std::string, ExportResults> exports; ///< what the latest export of each key wrote
    Sources sources;                              ///< the source cache
    /// Cancelled when the window goes away: fetches and renders in flight stop, their files are removed.
    Threads::Cancellation cancel;
};

/** The kind and id of a prepared file, as reported to the page. */
struct RenderResult
{
    std::string type;
    std::string id;
};
} // namespace TR::Audio
