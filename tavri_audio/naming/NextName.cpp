#include "tavri_audio/naming/NextName.h"

namespace TR::Audio
{
namespace
{
    constexpr long long maxCounter = 1'000'000'000'000LL;

    /** atoi's reading (leading blanks, a sign, digits), saturated instead of
        overflowing, so "(99999999999)" cannot wrap into a name that exists. */
    long long counterValue (const juce::String& text)
    {
        auto p = text.trimStart().getCharPointer();
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = (p.getAndAdvance() == '-');

        long long n = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            n = std::min (n * 10 + (*p - '0'), maxCounter);

        return negative ? -n : n;
    }
} // namespace

juce::String getNextStem (const juce::String& stem)
{
    auto base = stem;
    long long n = 0;

    if (stem.endsWithChar (')'))
    {
        n = counterValue (stem.fromLastOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false));
        if (n > 0)
            base = stem.upToLastOccurrenceOf (" (", false, false);
        else
            n = 0;
    }

    const auto next = base + " (" + juce::String ((juce::int64) (n + 1)) + ")";
    return next != stem ? next : stem + " (1)";
}
} // namespace TR::Audio
