/*
 * Tests TR::Files::checkFlag and TR::Files::write using fixtures from testing/Fixtures.h.
 * IsolatedHome supplies a home folder and a flag folder; TempDir supplies a scratch folder. The
 * checkFlag test builds the flag folder step by step to pin down which entries count as a flag and
 * that each call looks again. The write tests check that any file or folder at the path is
 * replaced by exactly the given bytes, that missing parent folders are created, and that an
 * unopenable path leaves everything as it was without throwing.
 */
#include "tavri_common/files/Files.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using TR::Testing::IsolatedHome;
using TR::Testing::TempDir;

TEST (CheckFlag, ReadsOnlyFilesInTheFlagFolder)
{
    IsolatedHome home;
    // The flag folder does not exist yet, so a missing folder must read as no flag.
    EXPECT_FALSE (TR::Files::checkFlag ("navbar.txt")) << "no flag folder at all";

    auto flags = home.flagFolder();
    ASSERT_TRUE (flags.createDirectory());
    // Confirms that the fixture and the library agree on the folder; otherwise the remaining
    // checks would look in a different place.
    ASSERT_EQ (TR::Files::getFlagFolder(), flags);

    flags.getChildFile ("navbar.txt").createDirectory();
    EXPECT_FALSE (TR::Files::checkFlag ("navbar.txt")) << "a folder is not a flag";

    ASSERT_TRUE (flags.getChildFile ("localhost.txt").create());
    EXPECT_TRUE (TR::Files::checkFlag ("localhost.txt")) << "an empty file is a flag";

    // Links count when they lead to a file.
    auto target = home.home().getChildFile ("target");
    ASSERT_TRUE (target.create());
    // checkFlag follows links: one that resolves to an existing file counts, and the dangling one
    // created next does not.
    ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), flags.getChildFile ("staging.txt").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("/nonexistent/x", flags.getChildFile ("logquery.txt").getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (TR::Files::checkFlag ("staging.txt"));
    EXPECT_FALSE (TR::Files::checkFlag ("logquery.txt")) << "a dangling link is not a flag";

    // Looked up afresh each time.
    flags.getChildFile ("localhost.txt").deleteFile();
    EXPECT_FALSE (TR::Files::checkFlag ("localhost.txt"));
}

TEST (Write, ReplacesWhateverStandsThereWithExactlyTheText)
{
    TempDir dir;
    // Mixes CRLF, a bare LF and multi-byte UTF-8, so any line-ending conversion or re-encoding
    // changes the bytes.
    const auto text = juce::String::fromUTF8 ("line one\r\nD\xc3\xabmo \xe3\x83\x93\xe3\x83\xbc\xe3\x83\x88\n");

    struct Case { const char* name; std::function<juce::File()> prepare; };
    // Starting states: parent folders missing, a longer file whose leftover x's would show if the
    // write did not truncate, and a non-empty folder standing at the path.
    const Case cases[] = {
        { "new file in missing folders", [&] { return (dir / "a").getChildFile ("b/new.txt"); } },
        { "longer old file", [&] { auto f = dir / "old.txt"; f.replaceWithText (juce::String::repeatedString ("x", 500)); return f; } },
        { "folder with contents", [&] { auto f = dir / "folder.txt"; f.getChildFile ("inner/deep.txt").create(); return f; } },
    };

    for (const auto& c : cases)
    {
        const auto file = c.prepare();
        TR::Files::write (file, text);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.existsAsFile()) << c.name;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << c.name;
        EXPECT_EQ (bytes.toString().toStdString(), text.toStdString()) << c.name;
        // The size check catches a byte-order mark or altered line endings; a UTF-8 mark alone
        // would add three bytes.
        EXPECT_EQ ((size_t) bytes.getSize(), text.getNumBytesAsUTF8()) << c.name << ": no byte-order mark, no line-ending changes";
    }
}

TEST (Write, EmptyTextLeavesAnEmptyFile)
{
    TempDir dir;
    auto file = dir / "prefs.json";
    file.replaceWithText ("old");
    // Empty text must leave an existing zero-length file rather than deleting it.
    TR::Files::write (file, {});
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);
}

TEST (Write, UnopenableFileWritesNothingAndDoesNotThrow)
{
    // A path below a regular file can never be opened, whoever runs the test.
    TempDir dir;
    auto blocker = dir / "plain-file";
    ASSERT_TRUE (blocker.replaceWithText ("keep"));
    const auto target = blocker.getChildFile ("prefs.json");
    EXPECT_NO_THROW (TR::Files::write (target, "text"));
    EXPECT_FALSE (target.exists());
    // The blocking file stays intact, so write does not remove it to make room for the folder it
    // needs.
    EXPECT_EQ (blocker.loadFileAsString(), "keep");
}
} // namespace
