#pragma once

namespace TR::Audio
{
/** The container an export writes. Only wav has a writer; mp3 exists so the
    page's choice can be represented, and only changes the extension. */
enum class Format : int
{
    wav = 0,
    mp3 = 1
};
} // namespace TR::Audio
