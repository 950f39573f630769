#include "tavri_audio/naming/SafeName.h"

namespace TR::Audio
{
namespace
{
    constexpr int maxBytes = 200;

    bool isUnsafe (juce::juce_wchar c)
    {
        return c == '/' || c == '\\' || c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
    }
} // namespace

juce::String makeSafeName (const juce::String& name)
{
    juce::String safe;
    safe.preallocateBytes (name.getNumBytesAsUTF8());

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        safe << juce::String::charToString (isUnsafe (*p) ? (juce::juce_wchar) '_' : *p);

    if (safe.isEmpty() || safe == ".")
        return "_";
    if (safe == "..")
        return "__";
    if (safe.startsWithChar ('~'))
        safe = "_" + safe.substring (1);

    while (safe.getNumBytesAsUTF8() > (size_t) maxBytes)
        safe = safe.dropLastCharacters (1);

    return safe;
}
} // namespace TR::Audio
