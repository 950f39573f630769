/*
 * Hands one address to the desktop's URL handler without a shell. On Linux it spawns xdg-open in a
 * new session, with stdin on /dev/null and no inherited descriptor above stderr. A detached thread
 * then reaps the child and prints a failed exit. Elsewhere it defers to JUCE's browser launcher.
 */
#include "tavri_common/linux/DefaultUrlHandler.h"

#include <iostream>
#include <thread>

#if JUCE_LINUX
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/wait.h>

// posix_spawnp takes the environment explicitly; passing the process's own gives the handler the
// same variables, including the PATH that posix_spawnp searches.
extern char** environ;
#endif

namespace TR::Linux
{
juce::String openWithDefaultHandler (const juce::String& url)
{
   #if JUCE_LINUX
    static constexpr const char* handler = "xdg-open";

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    // The handler may exec a browser that lives on: it must not keep the web
    // engine's pipes (their ends tell each side the other has gone), nor our
    // terminal's input.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    // Closes every descriptor from 3 upward in the child, so only stdin (now /dev/null), stdout
    // and stderr survive.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);
    // A new session detaches the child from our controlling terminal, so a hang-up or Ctrl-C sent
    // to our process group does not reach it.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

    const std::string address = url.toStdString();
    char* const argv[] = { const_cast<char*> (handler), const_cast<char*> (address.c_str()), nullptr };

    pid_t pid = -1;
    const auto error = posix_spawnp (&pid, handler, &actions, &attributes, argv, environ);

    // Both objects are only needed by the spawn call; destroying them here, before either return,
    // means neither path leaks them.
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    if (error != 0)
        return juce::String ("could not start ") + handler + ": " + juce::String (std::strerror (error));

    // An unreaped child would stay a zombie. The thread captures only the pid, and handler is
    // static, so nothing from this frame is used after the return.
    std::thread ([pid]
    {
        int status = 0;

        // Retries when a signal interrupts the wait; any other error ends the thread without a
        // report.
        while (waitpid (pid, &status, 0) < 0)
        {
            if (errno != EINTR)
                return;
        }

        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            std::cout << "The default URL handler (" << handler << ") failed"
                      << (WIFEXITED (status) ? " with exit code " + std::to_string (WEXITSTATUS (status))
                                             : std::string (", ended by a signal"))
                      << "; nothing was opened" << std::endl;
    }).detach();

    return {};
   #else
    return juce::URL (url).launchInDefaultBrowser() ? juce::String() : juce::String ("the system could not open it");
   #endif
}
} // namespace TR::Linux
