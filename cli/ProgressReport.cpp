/*
 * Turns the engine's per-file callbacks into progress output: fileDone times each file against the
 * previous call and prints either a timed line or a redrawn bar, and finish ends the bar's line
 * once one has been drawn.
 */
#include "cli/ProgressReport.h"

#include <iomanip>

namespace TR::Cli
{
ProgressReport::ProgressReport (std::ostream& stream, bool isTerminal, bool beQuiet)
    : out (stream), terminal (isTerminal), quiet (beQuiet)
{
}

void ProgressReport::fileDone (int done, int total, const juce::File& file)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // The clock is read before the quiet check, so last stays current when nothing is printed; the
    // first file's seconds count from construction.
    const auto seconds = (now - last) / 1000.0;
    last = now;

    if (quiet)
        return;

    const auto name = file.getFileName().toStdString();

    if (! terminal)
    {
        out << "[" << done << "/" << total << "] " << name << " (" << std::fixed << std::setprecision (2)
            << seconds << " s)" << (file.existsAsFile() ? "" : " not written") << std::endl;
        return;
    }

    constexpr int width = 30;
    // A total of zero draws a full bar. Example: done 1 of total 2 gives 30 * 1 / 2 = 15 '#' and
    // 15 '-'.
    const int filled = total > 0 ? width * done / total : width;
    // \r returns to the line start; \x1b[K clears what a longer name left behind.
    out << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '-') << "] "
        << done << "/" << total << " " << name << "\x1b[K" << std::flush;
    barShown = true;
}

void ProgressReport::finish()
{
    if (barShown)
        out << std::endl;
    barShown = false;
}
} // namespace TR::Cli
