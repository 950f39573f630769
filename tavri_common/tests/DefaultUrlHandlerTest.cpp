/*
 * Tests TR::Linux::openWithDefaultHandler by putting a shell script named xdg-open first on PATH
 * and reading what that script records. StubHandler writes the script into a temporary folder and
 * prepends that folder to PATH in its constructor. Its destructor restores PATH and deletes the
 * folder, so a handler must exist before the call and stay alive until the script has finished.
 * The script appends lines to record.txt, and waitForRecord polls that file because the call
 * returns before the script ends.
 */
#include "tavri_common/linux/DefaultUrlHandler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
// A folder holding a stand-in xdg-open, first on PATH for the test's length.
struct StubHandler
{
    juce::TemporaryFile folder;
    juce::File record;
    // Initialised before the constructor body runs, so it holds PATH as it was; an unset PATH
    // becomes the empty string.
    std::string oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";

    explicit StubHandler (const juce::String& script)
    {
        folder.getFile().createDirectory();
        record = folder.getFile().getChildFile ("record.txt");
        const auto stub = folder.getFile().getChildFile ("xdg-open");
        // The script first changes into the folder, so record.txt and any file named pwned land
        // where the test looks for them.
        stub.replaceWithText ("#!/bin/sh\ncd '" + folder.getFile().getFullPathName() + "'\n" + script, false, false, "\n");
        stub.setExecutePermission (true);
        // The last argument 1 overwrites PATH, and putting the folder first makes this script win
        // over any real xdg-open later on PATH.
        setenv ("PATH", (folder.getFile().getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    }

    ~StubHandler()
    {
        setenv ("PATH", oldPath.c_str(), 1);
        folder.getFile().deleteRecursively();
    }

    // Polls up to 500 times at 20 ms, about ten seconds, counting non-empty lines; a file not yet
    // written reads as empty. On timeout it returns an empty array, so the caller's size assertion
    // fails with nothing shown.
    juce::StringArray waitForRecord (int lines) const
    {
        for (int i = 0; i < 500; ++i)
        {
            juce::StringArray read;
            read.addLines (record.loadFileAsString());
            read.removeEmptyStrings();
            if (read.size() >= lines)
                return read;
            juce::Thread::sleep (20);
        }
        return {};
    }
};
} // namespace

TEST (DefaultUrlHandler, GetsTheAddressAsOneArgumentWithNoShellNoInheritedFilesAndASessionOfItsOwn)
{
    int leaked[2];
    // The script tests for this descriptor's number under /proc; if the child inherited it, an
    // extra "inherited" line shifts the expected lines and fails the checks.
    ASSERT_EQ (pipe (leaked), 0); // not close-on-exec: a child would keep it unless told not to

    // Command substitution, backticks, ${IFS} and both quote kinds: if any shell expanded the
    // argument, a file named pwned would appear in the script's folder.
    const juce::String url ("http://127.0.0.1:5173/share?a=$(touch${IFS}pwned)&b=`touch${IFS}pwned`'\"");
    // Field six of /proc/$$/stat is the session id, which equals the script's own pid only when it
    // leads a new session.
    StubHandler handler ("printf '%s\\n' \"$#\" \"$1\" >> record.txt\n"
                         "[ -e /proc/$$/fd/" + juce::String (leaked[1]) + " ] && echo inherited >> record.txt\n"
                         "read -r _ _ _ _ _ sid _ < /proc/$$/stat; [ \"$sid\" = \"$$\" ] && echo own-session >> record.txt\n"
                         "echo done >> record.txt\n");

    EXPECT_EQ (TR::Linux::openWithDefaultHandler (url), juce::String());

    // Waits before closing the pipe, so the descriptor is still open in this process while the
    // script looks for it.
    const auto lines = handler.waitForRecord (4);
    close (leaked[0]);
    close (leaked[1]);
    ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], url);
    EXPECT_EQ (lines[2], "own-session");
    EXPECT_EQ (lines[3], "done");
    EXPECT_FALSE (handler.folder.getFile().getChildFile ("pwned").exists());
}

TEST (DefaultUrlHandler, AHandlerThatFailsOrIsMissingIsReported)
{
    {
        StubHandler handler ("echo ran >> record.txt\nexit 3\n");
        std::stringstream captured;
        // The exit code is reported later on std::cout, so the stream is redirected into a buffer
        // that the test can search.
        auto* old = std::cout.rdbuf (captured.rdbuf());

        // A handler that starts and then fails still gives the empty result; only the printed
        // message reports the failure.
        EXPECT_EQ (TR::Linux::openWithDefaultHandler ("https://example.com/"), juce::String());
        handler.waitForRecord (1);
        const auto expected = "The default URL handler (xdg-open) failed with exit code 3; nothing was opened";
        for (int i = 0; i < 500 && captured.str().find (expected) == std::string::npos; ++i)
            juce::Thread::sleep (20);

        // Restored before the stringstream goes out of scope, so std::cout never points at a
        // destroyed buffer.
        std::cout.rdbuf (old);
        EXPECT_NE (captured.str().find (expected), std::string::npos) << captured.str();
    }

    StubHandler handler ("");
    handler.folder.getFile().getChildFile ("xdg-open").deleteFile();
    // PATH now names only the emptied folder, so starting xdg-open fails and the error text comes
    // back at once as the result.
    setenv ("PATH", handler.folder.getFile().getFullPathName().toRawUTF8(), 1); // no handler anywhere
    EXPECT_EQ (TR::Linux::openWithDefaultHandler ("https://example.com/"),
               juce::String ("could not start xdg-open: No such file or directory"));
}
