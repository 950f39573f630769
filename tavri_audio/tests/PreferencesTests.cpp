/*
 * Tests for the Preferences singleton, which loads its folder path from a JSON config file and
 * saves it back, and for the writeAtomically and LockedFile helpers. Each test runs under an
 * IsolatedHome, so getConfigFile resolves inside a fresh home. FreshPreferences deletes the
 * singleton before and after use, so every load reads the current file and every teardown saves.
 * Save is expected to merge into the members the file holds at that moment, to set aside files it
 * cannot read as an object, and to replace the file by renaming a temporary file over it.
 */
#include "tavri_audio/preferences/AtomicWrite.h"
#include "tavri_audio/preferences/Preferences.h"
#include "tavri_common/files/Files.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace
{
using namespace TR::Audio;

// The folder expected whenever the file gives no usable path: Music/Tavri under the isolated home.
juce::File defaultFolder (const TR::Testing::IsolatedHome& home)
{
    return home.home().getChildFile ("Music").getChildFile ("Tavri");
}

/** The singleton as a fresh process would see it, deleted (and so saved) at the end. */
struct FreshPreferences
{
    // Deleting first drops any instance left by an earlier case, so the next getInstance loads
    // from the current home's file.
    FreshPreferences() { Preferences::deleteInstance(); }
    ~FreshPreferences() { Preferences::deleteInstance(); }
    Preferences& operator*() const { return *Preferences::getInstance(); }
    Preferences* operator->() const { return Preferences::getInstance(); }
};

TEST (Preferences, ConfigFileLocation)
{
    TR::Testing::IsolatedHome home;
    EXPECT_EQ (getConfigFile(), home.home().getChildFile (".config/Application Support/Tavri/Preferences.json"));
}

TEST (Preferences, LoadsWhatTheFileHolds)
{
    struct Case
    {
        const char* what;
        const char* text; ///< nullptr: no file at all
        std::function<juce::File (const TR::Testing::IsolatedHome&)> expected;
    };

    // A string path is taken as it is, including UTF-8, even when other members are present. An
    // empty string gives a default juce::File, not the default folder. A non-string path, text
    // that is not JSON, a non-object or a missing path member all fall back to the default folder.
    const std::vector<Case> cases {
        { "no file", nullptr, defaultFolder },
        { "another folder", R"({"path": "/nowhere/Exports"})", [] (auto&) { return juce::File ("/nowhere/Exports"); } },
        { "extra members", R"({"theme": "dark", "path": "/x/Dëmo"})", [] (auto&) { return juce::File (juce::String::fromUTF8 ("/x/Dëmo")); } },
        { "empty path", R"({"path": ""})", [] (auto&) { return juce::File(); } },
        { "numeric path", R"({"path": 5})", defaultFolder },
        { "not JSON", R"({"path": "/x")", defaultFolder },
        { "not an object", R"(["/x"])", defaultFolder },
        { "missing path", R"({"folder": "/x"})", defaultFolder },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TR::Testing::IsolatedHome home;
        // With no text, no file is written, which covers the case of a first run.
        if (c.text != nullptr)
            TR::Files::write (getConfigFile(), juce::String::fromUTF8 (c.text));

        // Created after the file is written, so the instance loads this case's text.
        FreshPreferences prefs;
        EXPECT_EQ (prefs->path.get(), c.expected (home));
    }
}

TEST (Preferences, SavesTheLayoutAndKeepsEveryOtherMember)
{
    TR::Testing::IsolatedHome home;
    TR::Files::write (getConfigFile(), R"({"theme": "dark", "path": "/old", "window": {"w": 3, "list": [1, null]}})");

    {
        FreshPreferences prefs;
        prefs->path = juce::File (juce::String::fromUTF8 ("/data/Mü \"q\"\\z"));
        // The expected text shows keys sorted at every level, an indent of four spaces, and the
        // quote and backslash in the path escaped.
        prefs->save();
        EXPECT_EQ (getConfigFile().loadFileAsString(),
                   juce::String::fromUTF8 ("{\n    \"path\": \"/data/Mü \\\"q\\\"\\\\z\",\n    \"theme\": \"dark\",\n"
                                           "    \"window\": {\n        \"list\": [\n            1,\n            null\n"
                                           "        ],\n        \"w\": 3\n    }\n}"));
        // The page only ever sees the folder.
        EXPECT_EQ (prefs->toJSON(), json ({ { "path", "/data/Mü \"q\"\\z" } }));

        // A member written meanwhile by someone else (another instance, an editor) survives too.
        TR::Files::write (getConfigFile(), R"({"path": "/other", "theme": "light", "added": true})");
        // Only path changes in memory. The expected file keeps "theme": "light" and "added" from
        // the outside write, so the save at destruction merges into the file as it is now, not as
        // it was at load.
        prefs->path = juce::File ("/mine");
    }
    EXPECT_EQ (TR::Serializing::parse (getConfigFile().loadFileAsString()),
               json ({ { "path", "/mine" }, { "theme", "light" }, { "added", true } }));

    // Nothing but the file itself is left in its folder.
    EXPECT_EQ (getConfigFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// An unreadable file that is not blank is copied to Preferences.unreadable.json, with a "kept as"
// line on stdout, before the defaults are saved over it. Empty or whitespace-only files are
// replaced without a copy.
TEST (Preferences, AFileThatIsNotAnObjectIsKeptAsideBeforeItIsSavedOver)
{
    const struct
    {
        const char* what;
        const char* text;
        bool kept;
    } cases[] = {
        { "trailing comma", "{\n    \"path\": \"/home/me/Stems\",\n}", true },
        { "an array", R"(["/x"])", true },
        { "not text", "\x01\x02PK\x03", true },
        { "empty", "", false },
        { "blank", " \n\t", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TR::Testing::IsolatedHome home;
        const auto file = getConfigFile();
        const auto aside = file.getSiblingFile ("Preferences.unreadable.json");
        TR::Files::write (file, c.text);

        // Stdout is captured so the "kept as" message can be searched for.
        testing::internal::CaptureStdout();
        {
            FreshPreferences prefs;
            EXPECT_EQ (prefs->path.get(), defaultFolder (home));
        } // saved at shutdown
        const auto log = testing::internal::GetCapturedStdout();

        EXPECT_EQ (TR::Serializing::parse (file.loadFileAsString()),
                   json ({ { "path", defaultFolder (home).getFullPathName().toStdString() } }));
        EXPECT_EQ (aside.existsAsFile(), c.kept);
        if (! c.kept)
            continue;

        EXPECT_EQ (aside.loadFileAsString(), juce::String::fromUTF8 (c.text));
        EXPECT_NE (log.find ("kept as " + aside.getFullPathName().toStdString()), std::string::npos) << log;

        // A second bad edit is kept too, under a name of its own.
        TR::Files::write (file, "{\"path\": \"/again\",}");
        testing::internal::CaptureStdout();
        // The earlier instance was deleted when prefs left its scope, so getInstance creates a new
        // one that loads the second bad text. Saving then sets it aside under a numbered name,
        // because the first aside file already exists.
        Preferences::getInstance()->save();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ (aside.loadFileAsString(), juce::String::fromUTF8 (c.text));
        EXPECT_EQ (file.getSiblingFile ("Preferences.unreadable (2).json").loadFileAsString(), "{\"path\": \"/again\",}");
        // No FreshPreferences guards this instance, so it is deleted here, and the next case
        // starts with no instance.
        Preferences::deleteInstance();
    }
}

TEST (Preferences, NoFileUntilSavedAndAlwaysSavedAtShutdown)
{
    TR::Testing::IsolatedHome home;
    {
        FreshPreferences prefs;
        EXPECT_EQ (prefs->path.get(), defaultFolder (home));
        // Loading when there is no file must not create one.
        EXPECT_FALSE (getConfigFile().exists());
    }
    EXPECT_EQ (TR::Serializing::parse (getConfigFile().loadFileAsString()),
               json ({ { "path", defaultFolder (home).getFullPathName().toStdString() } }));
}

TEST (Preferences, SavingNeverTouchesTheOldFileInPlace)
{
    TR::Testing::IsolatedHome home;
    const auto file = getConfigFile();
    TR::Files::write (file, R"({"path": "/old"})");

    // A hard link keeps the old inode in view: replacing by rename leaves it
    // whole, while rewriting in place would change it.
    const auto link = home.home().getChildFile ("old-link.json");
    // Creates a hard link with the POSIX call, which returns 0 on success; the link keeps the old
    // inode readable.
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    // What a save cut off half-way would leave beside the file.
    TR::Files::write (file.getSiblingFile (".Preferences.json.tmp"), "{\"pa");

    {
        FreshPreferences prefs;
        EXPECT_EQ (prefs->path.get(), juce::File ("/old"));
        prefs->path = juce::File ("/new");
        prefs->save();
    }

    // The link still shows the old text, so the config file was replaced, not rewritten in place.
    // The stale temporary file beside it did not block the save.
    EXPECT_EQ (link.loadFileAsString(), R"({"path": "/old"})");
    EXPECT_EQ (TR::Serializing::parse (file.loadFileAsString()), json ({ { "path", "/new" } }));
}

TEST (Preferences, AFailedSaveLeavesTheOldFile)
{
    TR::Testing::TempDir dir;
    const auto blocker = dir / "blocker";
    // A regular file sits where the config's parent folder should be, so the write below has
    // nowhere to go.
    ASSERT_TRUE (blocker.create()); // a file where the folder should be

    juce::String problem;
    // On failure, writeAtomically returns false and fills problem with a description.
    EXPECT_FALSE (writeAtomically (blocker.getChildFile ("Preferences.json"), "{}", problem));
    EXPECT_TRUE (problem.isNotEmpty());

    const auto target = dir / "Preferences.json";
    ASSERT_TRUE (target.createDirectory());
    ASSERT_TRUE (target.getChildFile ("inside").create());
    EXPECT_FALSE (writeAtomically (target, "{}", problem)); // rename cannot replace a non-empty folder
    EXPECT_TRUE (target.getChildFile ("inside").exists());
    // Only blocker and target are left in dir, so neither failed write left a temporary file
    // behind.
    EXPECT_EQ (dir.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2); // no temp left
}

// Reads racing with assignments must always see one whole value, either the old path or the new
// one, never a mix of the two.
TEST (Preferences, PathCanBeReadWhileAnotherThreadAssignsIt)
{
    LockedFile path (juce::File ("/a"));
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        for (int i = 0; i < 20000; ++i)
            path = juce::File (i % 2 ? "/a/long/enough/to/allocate/one" : "/b/long/enough/to/allocate/two");
        done = true;
    });

    int reads = 0;
    while (! done)
    {
        const auto name = path.getFullPathName();
        ASSERT_TRUE (name == "/a" || name.endsWith ("one") || name.endsWith ("two")) << name;
        ++reads;
    }
    writer.join();
    EXPECT_GT (reads, 0);
}
} // namespace
