/*
 * Tests TR::Linux::QuitSignals, which handles SIGTERM, SIGINT and SIGHUP while it exists and
 * passes each signal number to a callback on the message loop rather than inside the signal
 * handler. On destruction the earlier SIGTERM handler is back and SIGPIPE is at its default again.
 * currentHandler reads a disposition without changing it, and the fixtures' pumpUntil runs the
 * message loop until a condition holds or time runs out. The tests are built only on Linux.
 */
#include "tavri_common/linux/QuitSignals.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <csignal>

namespace
{
using TR::Linux::QuitSignals;

sighandler_t currentHandler (int signalNumber)
{
    struct sigaction action {};
    // A null new action makes sigaction only report the current one.
    sigaction (signalNumber, nullptr, &action);
    return action.sa_handler;
}

TEST (QuitSignals, EachArrivesOnTheMessageLoopByName)
{
    struct Case { int number; const char* name; };
    const Case cases[] = { { SIGTERM, "SIGTERM" }, { SIGINT, "SIGINT" }, { SIGHUP, "SIGHUP" } };

    for (const auto& c : cases)
    {
        juce::Array<int> received;
        QuitSignals signals ([&received] (int number) { received.add (number); });

        // Nothing runs inside the handler: the call waits for the message loop.
        ASSERT_EQ (std::raise (c.number), 0) << c.name;
        // raise returns only after the handler has run on this thread, so an empty list proves
        // that the callback was deferred.
        EXPECT_TRUE (received.isEmpty()) << c.name;

        ASSERT_TRUE (TR::Testing::pumpUntil ([&] { return ! received.isEmpty(); }, 5000)) << c.name << " never arrived";
        EXPECT_EQ (received, juce::Array<int> { c.number }) << c.name;
        EXPECT_EQ (QuitSignals::nameOf (c.number), juce::String (c.name));
    }
}

TEST (QuitSignals, SeveralBeforeTheLoopRunsAllArriveAndTheOldHandlersComeBack)
{
    const auto before = currentHandler (SIGTERM);
    {
        juce::Array<int> received;
        QuitSignals signals ([&received] (int number) { received.add (number); });
        EXPECT_NE (currentHandler (SIGTERM), before);

        // Both quit signals are raised before any pumping; both must arrive, in order, and neither
        // may be lost or merged.
        std::raise (SIGHUP);
        std::raise (SIGTERM);
        // A write to a pipe nobody reads any more fails instead of ending the process.
        std::raise (SIGPIPE);

        ASSERT_TRUE (TR::Testing::pumpUntil ([&] { return received.size() == 2; }, 5000));
        // Pumping a little longer would expose a late extra delivery, such as SIGPIPE.
        TR::Testing::pumpFor (50);
        EXPECT_EQ (received, (juce::Array<int> { SIGHUP, SIGTERM }));
    }
    EXPECT_EQ (currentHandler (SIGTERM), before);
    EXPECT_EQ (currentHandler (SIGPIPE), SIG_DFL);
}
} // namespace
#endif
