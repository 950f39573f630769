#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace TR::Cli
{
/** Reports an export's files as they are written: one line per file, or a
    single redrawn bar when the stream is a terminal. */
class ProgressReport
{
public:
    ProgressReport (std::ostream& stream, bool terminal, bool quiet);

    /** Called by the engine after each file; done counts from 1. */
    void fileDone (int done, int total, const juce::File& file);

    /** Ends a bar's line so later messages start on their own line. */
    void finish();

private:
    std::ostream& out;
    bool terminal, quiet;
    bool barShown = false;
    double started = juce::Time::getMillisecondCounterHiRes();
    double last = started;
};
} // namespace TR::Cli
