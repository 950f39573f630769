/*
 * Tests the embedded resource table and the file-name registry built on it. The generated table
 * lists six resources in a fixed order, with bytes equal to the source files. Lookups by any other
 * name return null and zero the size, and lookup compares only signed-byte hashes. The global
 * getter holds every file before any lookup, and a later table replaces an earlier entry. The
 * embedded images and page decode as expected.
 */
#include "BinaryData.h"
#include "tavri_common/binaries/Binaries.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace
{
// Pairs a generated resource identifier with the file it was made from; entry i must match
// namedResourceList[i] and originalFilenames[i].
struct Resource
{
    const char* resourceName;
    const char* fileName;
};

// The table's order and names, as the rest of the program refers to them.
const Resource resources[] = {
    { "Tavri_Splash_Screen_png", "Tavri Splash Screen.png" },
    { "nointernetpage_html", "no-internet-page.html" },
    { "backbutton_png", "back-button.png" },
    { "forwardbutton_png", "forward-button.png" },
    { "refreshbutton_png", "refresh-button.png" },
    { "forcebutton_png", "force-button.png" },
};

// Reads from the resources folder under the source tree that TAVRI_SOURCE_DIR names, so embedded
// bytes can be compared with the files on disk.
juce::File sourceFile (const char* fileName)
{
    return juce::File (TAVRI_SOURCE_DIR).getChildFile ("resources").getChildFile (fileName);
}

// The file names in the global getter when the tests begin, after static
// initialisation and before any test has looked anything up.
std::set<std::string> namesAtStart;

// The snapshot must come first because a lookup through operator[] inserts an entry for an unknown
// name. Without it, the set seen at start could include names that tests added.
class StartState : public testing::Environment
{
public:
    void SetUp() override
    {
        for (const auto& entry : TR::Binaries::getGlobalGetter().entries)
            namesAtStart.insert (entry.first);
    }
};

// Registering during static initialisation hands ownership to gtest and makes SetUp run once,
// before the first test.
[[maybe_unused]] auto* const startState = testing::AddGlobalTestEnvironment (new StartState);

/** The lookup's hash computed another way: 64-bit arithmetic reduced by hand. */
std::uint32_t hashOf (std::string_view name, bool bytesAreSigned)
{
    // Reducing modulo 2^32 after each step gives 32-bit unsigned wrap-around. Adding the modulus
    // before the second % keeps the result in range when a signed byte makes the sum negative.
    constexpr std::int64_t modulus = std::int64_t (1) << 32;
    std::int64_t hash = 0;
    for (const unsigned char byte : name)
    {
        const std::int64_t value = (bytesAreSigned && byte > 127) ? std::int64_t (byte) - 256 : std::int64_t (byte);
        hash = ((hash * 31 + value) % modulus + modulus) % modulus;
    }
    return (std::uint32_t) hash;
}

/** A name that is not any resource's name but whose signed-byte hash is
    `target`: target written in base 31 with digits of -124..-94 (the bytes
    0x84..0xa2), behind one leading ASCII digit. */
std::string nameWithHash (std::uint32_t target)
{
    // Each round picks the digit in -124..-94 congruent to rest modulo 31, subtracts it and
    // divides exactly by 31. The loop stops once rest is one byte of 1..127, which becomes the
    // first character. For target 3000: 3000 mod 31 is 24, giving digit -100 and rest
    // (3000+100)/31 = 100. The name is then bytes 100 and 156. Its signed hash is 100*31-100 =
    // 3000; its unsigned hash is 3256.
    std::int64_t rest = target;
    std::string reversed;
    while (rest < 1 || rest > 127)
    {
        const auto digit = ((rest % 31) + 31) % 31 - 124;
        // Stores the byte whose value, read as a signed char, is digit.
        reversed += (char) (unsigned char) (digit + 256);
        rest = (rest - digit) / 31;
    }
    reversed += (char) rest;
    return { reversed.rbegin(), reversed.rend() };
}

TEST (BinaryData, TableListsTheSixResourcesWithTheirFilesBytes)
{
    // Checking the count first keeps resources[i] in range in the loop below.
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) std::size (resources));

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto& expected = resources[i];
        SCOPED_TRACE (expected.fileName);
        EXPECT_STREQ (BinaryData::namedResourceList[i], expected.resourceName);
        EXPECT_STREQ (BinaryData::originalFilenames[i], expected.fileName);

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (sourceFile (expected.fileName).loadFileAsData (onDisk));

        int size = -1;
        const char* data = BinaryData::getNamedResource (expected.resourceName, size);
        ASSERT_NE (data, nullptr);
        ASSERT_EQ ((size_t) size, onDisk.getSize());
        EXPECT_EQ (std::memcmp (data, onDisk.getData(), onDisk.getSize()), 0);
    }

    int size = 0;
    // The lookup returns the named array itself, not a copy.
    EXPECT_EQ (BinaryData::getNamedResource ("backbutton_png", size), BinaryData::backbutton_png);
    EXPECT_EQ (size, BinaryData::backbutton_pngSize);
}

TEST (BinaryData, OtherNamesFindNothingAndZeroTheCount)
{
    const char* const misses[] = {
        "back-button.png",           // a file name, not a resource name
        "Tavri Splash Screen.png",
        "BACKBUTTON_PNG",
        "backbutton_pn",
        "backbutton_png ",
        "b\xc3\xa4""ckbutton_png",   // non-ASCII, close to a real name
        "",
        nullptr,
    };

    for (const auto* name : misses)
    {
        SCOPED_TRACE (name == nullptr ? "(null)" : name);
        // Presetting a nonzero size proves that a miss writes 0 rather than leaving the count
        // alone; the null name checks that lookup accepts nullptr.
        int size = 1234;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (BinaryData, LookupComparesSignedByteHashesOnly)
{
    const auto target = hashOf ("forcebutton_png", true);
    const auto alias = nameWithHash (target);

    // The fixture only proves something if it relies on bytes above 127
    // counting as negative.
    ASSERT_EQ (hashOf (alias, true), target);
    // Because the unsigned hash differs, a lookup that treated bytes as unsigned would miss the
    // alias. Finding the resource below therefore shows the lookup matches on the signed hash and
    // never compares the strings.
    ASSERT_NE (hashOf (alias, false), target);
    ASSERT_NE (alias, "forcebutton_png");

    int size = 0;
    EXPECT_EQ (BinaryData::getNamedResource (alias.c_str(), size), BinaryData::forcebutton_png);
    EXPECT_EQ (size, BinaryData::forcebutton_pngSize);
}

TEST (Registration, GetterHoldsTheSixFilesBeforeAnyLookup)
{
    std::set<std::string> fileNames;
    for (const auto& r : resources)
        fileNames.insert (r.fileName);
    // Comparing whole sets also shows that nothing beyond the six files was registered at start.
    EXPECT_EQ (namesAtStart, fileNames);

    // The entries point into the embedded arrays: no copies.
    auto& entries = TR::Binaries::getGlobalGetter().entries;
    for (const auto& r : resources)
    {
        SCOPED_TRACE (r.fileName);
        int size = 0;
        const char* data = BinaryData::getNamedResource (r.resourceName, size);
        EXPECT_EQ (entries[r.fileName].data, data);
        EXPECT_EQ (entries[r.fileName].size, size);
    }
}

TEST (Registration, UnknownFileNameAddsAnEmptyEntry)
{
    auto& entries = TR::Binaries::getGlobalGetter().entries;
    const auto before = entries.size();
    const std::string unknown = "never-registered.png";
    ASSERT_EQ (entries.count (unknown), 0u);

    // operator[] default-constructs an entry with null data and size 0 and grows the map. The
    // erase below restores the shared global map for later tests.
    const auto& found = entries[unknown];
    EXPECT_EQ (found.size, 0);
    EXPECT_EQ (found.data, nullptr);
    EXPECT_EQ (entries.size(), before + 1);

    entries.erase (unknown);
}

TEST (Registration, AnotherTableRegistersTheSameWayAndLaterWins)
{
    static const char first[] = "first";
    static const char second[] = "second, longer";
    const char* const resourceNames[] = { "note_txt" };
    const char* const fileNames[] = { "tavri-test-note.txt" };

    std::string askedFor;
    // registerTable asks the getter once for each resource name and stores the result under the
    // matching file name. Registering the same file name again overwrites it, so the sizes 5 and
    // 14 come from strlen of each literal.
    TR::Binaries::registerTable (resourceNames, fileNames, 1, [&] (const char* name, int& size) -> const char*
    {
        askedFor = name;
        size = (int) std::strlen (first);
        return first;
    });

    auto& entries = TR::Binaries::getGlobalGetter().entries;
    EXPECT_EQ (askedFor, "note_txt");
    EXPECT_EQ (entries[fileNames[0]].data, first);
    EXPECT_EQ (entries[fileNames[0]].size, 5);

    TR::Binaries::registerTable (resourceNames, fileNames, 1, [&] (const char*, int& size) -> const char*
    {
        size = (int) std::strlen (second);
        return second;
    });
    EXPECT_EQ (entries[fileNames[0]].data, second);
    EXPECT_EQ (entries[fileNames[0]].size, 14);

    entries.erase (fileNames[0]);
}

TEST (EmbeddedFiles, ImagesAreRgbaPngsOfTheirSizes)
{
    struct Case { const char* fileName; std::uint32_t width, height; };
    const Case cases[] = {
        { "Tavri Splash Screen.png", 3000, 1800 },
        { "back-button.png", 60, 60 },
        { "forward-button.png", 60, 60 },
        { "refresh-button.png", 60, 60 },
        { "force-button.png", 60, 60 },
    };

    // PNG stores the IHDR fields most significant byte first.
    auto bigEndian = [] (const unsigned char* p)
    {
        return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | p[3];
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto& raw = TR::Binaries::getGlobalGetter().entries[c.fileName];
        // 33 bytes is the 8-byte signature, 4-byte length, 4-byte type, 13 bytes of IHDR data and
        // 4-byte CRC. The checks below read up to byte 25.
        ASSERT_GE (raw.size, 33);
        const auto* bytes = reinterpret_cast<const unsigned char*> (raw.data);

        EXPECT_EQ (std::memcmp (bytes, "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ (bigEndian (bytes + 8), 13u);              // IHDR length
        EXPECT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
        EXPECT_EQ (bigEndian (bytes + 16), c.width);
        EXPECT_EQ (bigEndian (bytes + 20), c.height);
        EXPECT_EQ (bytes[24], 8);                            // bits per sample
        EXPECT_EQ (bytes[25], 6);                            // colour type: RGBA
    }
}

TEST (EmbeddedFiles, OfflinePageReadsAsUtf8Text)
{
    const auto& raw = TR::Binaries::getGlobalGetter().entries["no-internet-page.html"];
    ASSERT_GT (raw.size, 0);

    // The web view turns the bytes into text this way; a bad byte would
    // shorten or garble the page.
    const auto text = juce::String::fromUTF8 (raw.data, raw.size);
    // Equal byte counts show decoding kept every byte; a malformed sequence would change the
    // count.
    EXPECT_EQ ((int) text.getNumBytesAsUTF8(), raw.size);
    EXPECT_TRUE (text.contains ("<title>Your Beat is Disconnected - Tavri</title>"));
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("Let's get you back in the mix! \xf0\x9f\x8e\xa7")));
}
} // namespace
