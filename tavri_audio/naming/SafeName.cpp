#include "tavri_audio/naming/SafeName.h"

namespace TR::Audio
{
namespace
{
    constexpr size_t maxBytes = 200;

    bool isUnsafe (juce::juce_wchar c)
    {
        return c == '/' || c == '\\' || c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
    }
} // namespace

juce::String makeSafeName (const juce::String& name)
{
    // One pass, stopping at the byte budget: page names can be megabytes long,
    // and only the first 200 bytes are ever kept.
    std::string safe;
    safe.reserve (std::min (maxBytes, name.getNumBytesAsUTF8()));

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        char bytes[8] = {};
        juce::CharPointer_UTF8 out (bytes);
        out.write (isUnsafe (*p) ? (juce::juce_wchar) '_' : *p);
        const auto size = (size_t) (out.getAddress() - bytes);

        if (safe.size() + size > maxBytes)
            break;

        safe.append (bytes, size);
    }

    if (safe.empty() || safe == ".")
        return "_";
    if (safe == "..")
        return "__";
    if (safe[0] == '~')
        safe[0] = '_';

    return juce::String::fromUTF8 (safe.data(), (int) safe.size());
}
} // namespace TR::Audio
