#pragma once

#include <functional>
#include <map>
#include <string>

namespace TR::Binaries
{
/** One embedded resource: its byte count and its bytes (not terminated). */
struct RawData
{
    int size = 0;
    const char* data = nullptr;
};

/** The embedded resources by file name. Entries point into the embedded
    arrays; nothing is copied. */
struct BinaryGetter
{
    std::map<std::string, RawData> entries;
};

/** The process-wide instance, created on first use. */
BinaryGetter& getGlobalGetter();

using Lookup = std::function<const char* (const char*, int&)>;

/** Enters a generated resource table into the global getter: for each index,
    the entry of fileNames[i] is filled by looking up resourceNames[i]. A later
    registration of the same file name overwrites the entry. */
void registerTable (const char* const* resourceNames, const char* const* fileNames, int count, const Lookup& lookup);
} // namespace TR::Binaries
