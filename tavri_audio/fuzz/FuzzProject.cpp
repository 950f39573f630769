// libFuzzer entry: every byte string is project JSON as the page might send
// it. Parsing must end in a whole project or an exception, never a crash or
// undefined behaviour; every name it yields must make one safe path
// component; small projects must render.
#include "tavri_audio/model/ParseProject.h"
#include "tavri_audio/naming/FileNames.h"
#include "tavri_audio/naming/SafeName.h"
#include "tavri_audio/render/TrackMix.h"

#include <cstdint>

namespace
{
void checkSafe (const juce::String& name)
{
    const auto safe = TR::Audio::makeSafeName (name);
    if (safe.isEmpty() || safe == "." || safe == ".." || safe.containsAnyOf ("/\\") || safe.startsWithChar ('~')
        || safe.getNumBytesAsUTF8() > 200)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto document = json::parse (data, data + size, nullptr, false);
    if (document.is_discarded())
        return 0;

    // Sources would mean network fetches; the fetch path has tests of its own.
    if (document.is_object())
        document.erase ("sources");

    try
    {
        const auto project = TR::Audio::parseProject (document);

        checkSafe (juce::String::fromUTF8 (project.name.c_str()));
        for (const auto& [id, track] : project.tracks)
        {
            checkSafe (TR::Audio::getTakeTrackName (track, project));
            checkSafe (TR::Audio::getTrackFileName (track, project) + "_Full");

            if (project.length <= 100000)
                if (renderTrack (project, TR::Audio::Sources {}, id).buffer.getMagnitude (0, project.length) != 0.0f)
                    __builtin_trap(); // no sources: silence
        }
    }
    catch (const std::exception&)
    {
    }

    return 0;
}
