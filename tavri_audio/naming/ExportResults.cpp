/*
 * Finds an export name not yet taken in a folder by counting up a trailing "(n)", and records the
 * chosen file in the results.
 */
#include "tavri_audio/naming/ExportResults.h"

#include "tavri_audio/naming/FileNames.h"
#include "tavri_audio/naming/SafeName.h"

namespace TR::Audio
{
namespace
{
    /** atoi's reading (leading blanks, a sign, digits), saturated instead of
        overflowing, so "(99999999999)" cannot wrap into a name that exists. */
    long long counterValue (const juce::String& text)
    {
        auto p = text.trimStart().getCharPointer();
        bool negative = false;
        // "+5" reads as 5, "-2" as -2 and " 7" as 7; anything after the digits is ignored.
        if (*p == '-' || *p == '+')
            negative = (p.getAndAdvance() == '-');

        long long n = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            n = std::min (n * 10 + (*p - '0'), 1'000'000'000'000LL);

        return negative ? -n : n;
    }
} // namespace

const juce::File& ExportResults::getNextFile (const juce::String& name, const juce::File& folder, Format format)
{
    auto candidate = folder.getChildFile (makeSafeName (name) + getExtension (format));

    // Each pass tries the next counter: if "Mix.wav" is taken it tries "Mix (1).wav", and if "Take
    // (3).wav" is taken it tries "Take (4).wav".
    while (candidate.exists())
    {
        auto stem = candidate.getFileNameWithoutExtension();
        long long n = 0;

        if (stem.endsWithChar (')'))
        {
            n = counterValue (stem.fromLastOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false));
            // A zero or negative counter, or text such as "(final)", is not taken as a counter, so
            // "Mix (final)" becomes "Mix (final) (1)".
            if (n > 0)
                stem = stem.upToLastOccurrenceOf (" (", false, false);
            else
                n = 0;
        }

        const auto next = stem + " (" + juce::String ((juce::int64) (n + 1)) + ")";
        candidate = candidate.getParentDirectory().getChildFile (next + candidate.getFileExtension());
    }

    files.push_back (candidate);
    return files.back();
}
} // namespace TR::Audio
