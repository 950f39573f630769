/*
 * Keeps one process-wide table of embedded resources by file name, filled by registerTable through
 * a caller's lookup.
 */
#include "tavri_common/binaries/Binaries.h"

namespace TR::Binaries
{
BinaryGetter& getGlobalGetter()
{
    static BinaryGetter getter;
    return getter;
}

void registerTable (const char* const* resourceNames, const char* const* fileNames, int count, const Lookup& lookup)
{
    auto& entries = getGlobalGetter().entries;
    for (int i = 0; i < count; ++i)
    {
        // operator[] adds a missing entry or reuses an existing one, so a repeated file name is
        // overwritten.
        auto& entry = entries[fileNames[i]];
        entry.data = lookup (resourceNames[i], entry.size);
    }
}
} // namespace TR::Binaries
