#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace TR::Linux
{
/** Turns SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl-C, a closed
    terminal) into a call of onSignal on the message thread, so the
    application can end the way a click on the close button ends it.

    The handler only writes the signal's number to a pipe, which the message
    loop watches; nothing else runs inside it. SIGPIPE is caught and does
    nothing, so a write to the web engine's process after it has gone (a
    terminal's Ctrl-C or hang-up reaches the whole process group) fails
    instead of ending the app mid-close. One instance per process,
    created and destroyed on the message thread while the loop exists. The
    previous handlers come back when it is destroyed. Elsewhere than on Linux
    it does nothing. */
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void (int signalNumber)> onSignal);
    ~QuitSignals();

    /** "SIGTERM", "SIGINT" or "SIGHUP" for those three, else "signal <n>". */
    static juce::String nameOf (int signalNumber);

private:
    std::function<void (int)> onSignal;
    int readEnd = -1, writeEnd = -1;
    bool installed = false;

    void drain();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
};
} // namespace TR::Linux
