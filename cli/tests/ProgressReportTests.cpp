/*
 * Sends the same two fileDone calls and a finish to a terminal report, a plain one and a quiet
 * one, then checks the exact bar escapes, the per-file lines and the empty quiet output.
 */
#include "cli/ProgressReport.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <sstream>

TEST (ProgressReport, DrawsOneBarOnATerminalAndALinePerFileElsewhere)
{
    TR::Testing::TempDir dir;
    const auto first = dir / "One.wav", second = dir / "Two.wav";
    // Only One.wav is created, so the plain line for Two.wav must end with " not written".
    first.replaceWithText ("x");

    std::ostringstream terminal, plain, quiet;
    TR::Cli::ProgressReport bar (terminal, true, false), lines (plain, false, false), none (quiet, false, true);
    for (auto* report : { &bar, &lines, &none })
    {
        report->fileDone (1, 2, first);
        report->fileDone (2, 2, second);
        report->finish();
    }

    // At 1/2 the bar is 15 '#' then 15 '-'; finish adds the single closing newline.
    EXPECT_EQ (terminal.str(), "\r[###############---------------] 1/2 One.wav\x1b[K"
                               "\r[##############################] 2/2 Two.wav\x1b[K\n");

    const auto text = juce::StringArray::fromLines (juce::String (plain.str()).trimEnd());
    ASSERT_EQ (text.size(), 2);
    EXPECT_TRUE (text[0].startsWith ("[1/2] One.wav (")) << text[0];
    EXPECT_TRUE (text[1].startsWith ("[2/2] Two.wav (") && text[1].endsWith (" not written")) << text[1];
    EXPECT_TRUE (quiet.str().empty());
}
