#include "tavri_common/linux/QuitSignals.h"

#include <iostream>

#if JUCE_LINUX
 #include <cerrno>
 #include <csignal>
 #include <cstring>
 #include <fcntl.h>
 #include <iterator>
 #include <unistd.h>
#endif

namespace TR::Linux
{
#if JUCE_LINUX
namespace
{
    constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };

    // Read by the handler, so a plain int that is set before the handler is
    // installed and cleared only after it is gone again.
    volatile sig_atomic_t handlerWriteEnd = -1;
    struct sigaction previousActions[std::size (quitSignals)];
    struct sigaction previousBrokenPipeAction;

    // A caught signal, not an ignored one: the web engine's process is this
    // binary run again, and an ignored SIGPIPE would be inherited through exec.
    void onBrokenPipe (int) {}

    void onQuitSignal (int signalNumber)
    {
        const auto savedErrno = errno;
        const auto byte = static_cast<unsigned char> (signalNumber);
        // Non-blocking: with the pipe full, earlier signals are still waiting
        // to be read, and one more byte would change nothing.
        [[maybe_unused]] const auto written = ::write (handlerWriteEnd, &byte, 1);
        errno = savedErrno;
    }
} // namespace

QuitSignals::QuitSignals (std::function<void (int)> callback)
    : onSignal (std::move (callback))
{
    int ends[2];

    // Close-on-exec: the web engine's process is this binary run again and
    // must not inherit the pipe.
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        std::cout << "Could not watch for SIGTERM, SIGINT and SIGHUP (no pipe: " << std::strerror (errno)
                  << "); they will end the app without closing it properly" << std::endl;
        return;
    }

    readEnd = ends[0];
    writeEnd = ends[1];
    handlerWriteEnd = writeEnd;

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { drain(); });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);

    for (auto s : quitSignals)
        sigaddset (&action.sa_mask, s);

    for (size_t i = 0; i < std::size (quitSignals); ++i)
        sigaction (quitSignals[i], &action, &previousActions[i]);

    struct sigaction brokenPipe {};
    brokenPipe.sa_handler = onBrokenPipe;
    brokenPipe.sa_flags = SA_RESTART;
    sigemptyset (&brokenPipe.sa_mask);
    sigaction (SIGPIPE, &brokenPipe, &previousBrokenPipeAction);

    installed = true;
}

QuitSignals::~QuitSignals()
{
    if (installed)
    {
        for (size_t i = 0; i < std::size (quitSignals); ++i)
            sigaction (quitSignals[i], &previousActions[i], nullptr);

        sigaction (SIGPIPE, &previousBrokenPipeAction, nullptr);
    }

    if (readEnd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (readEnd);
        handlerWriteEnd = -1;
        ::close (readEnd);
        ::close (writeEnd);
    }
}

void QuitSignals::drain()
{
    unsigned char bytes[16];

    for (;;)
    {
        const auto got = ::read (readEnd, bytes, sizeof (bytes));

        if (got <= 0)
            return;

        for (ssize_t i = 0; i < got; ++i)
            onSignal (bytes[i]);
    }
}

juce::String QuitSignals::nameOf (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGTERM: return "SIGTERM";
        case SIGINT:  return "SIGINT";
        case SIGHUP:  return "SIGHUP";
        default:      return "signal " + juce::String (signalNumber);
    }
}
#else
QuitSignals::QuitSignals (std::function<void (int)> callback) : onSignal (std::move (callback)) {}
QuitSignals::~QuitSignals() = default;
void QuitSignals::drain() {}
juce::String QuitSignals::nameOf (int signalNumber) { return "signal " + juce::String (signalNumber); }
#endif
} // namespace TR::Linux
