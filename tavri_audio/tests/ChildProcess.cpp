/*
 * Starts a second program with its standard input and output wired to pipes, for tests that drive
 * it line by line. The constructor builds the environment and the argument arrays, forks, and
 * execs. The parent keeps only its own ends of the pipes. `next` reads the child's output one line
 * at a time and logs each line in `seen` until a keyed line turns up. `kill` and `end` both finish
 * through `reap`, which waits for the child and marks it as gone, so the destructor sends SIGKILL
 * only to a child that is still unreaped.
 */
#include "ChildProcess.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace TR::Audio::Test
{
ChildProcess::ChildProcess (const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment)
{
    // `in` becomes the child's stdin and `out` its stdout. O_CLOEXEC keeps these descriptors out
    // of the exec'd program, and the dup2 copies onto 0 and 1 do not carry that flag.
    int in[2], out[2];
    if (::pipe2 (in, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0)
        throw std::runtime_error ("no pipes");

    // Everything the child needs is made before the fork: other threads of
    // this process may hold the allocator's lock at that moment.
    std::vector<std::string> environment (extraEnvironment);
    // The extra entries come first. Each inherited "NAME=value" is kept only if no extra entry
    // starts with the same "NAME=", so an extra "HOME=/x" takes the place of the inherited HOME.
    for (auto** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('=') + 1);
        bool replaced = false;
        for (const auto& extra : extraEnvironment)
            replaced = replaced || extra.rfind (name, 0) == 0;
        if (! replaced)
            environment.push_back (entry);
    }
    std::vector<char*> envp, args;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    std::vector<std::string> argvCopy (argv);
    for (auto& a : argvCopy)
        args.push_back (a.data());
    args.push_back (nullptr);

    // In the child, only dup2, execve and _exit run, and each of these uses only memory prepared
    // above.
    pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (in[0], 0);
        ::dup2 (out[1], 1);
        ::execve (args[0], args.data(), envp.data());
        ::_exit (127);
    }
    ::close (in[0]);
    ::close (out[1]);
    toChild = in[1];
    fromChild = out[0];
}

ChildProcess::~ChildProcess()
{
    // A child already reaped by `end` or `kill` has `pid` set to -1 and is not signalled again.
    if (pid > 0)
        kill (SIGKILL);
    if (toChild >= 0)
        ::close (toChild);
    ::close (fromChild);
}

juce::String ChildProcess::next (const juce::String& key)
{
    for (;;)
    {
        // An empty line from the child also comes back empty here, so it ends the search just as
        // end-of-file or a time-out does.
        const auto line = readLine();
        if (line.isEmpty())
            return {};
        seen += line + "\n";
        // The key must be followed by a space, so a key of "a" does not match a line starting with
        // "ab 1".
        if (line.startsWith (key + " "))
            return line.fromFirstOccurrenceOf (" ", false, false);
    }
}

int ChildProcess::kill (int signal)
{
    ::kill (pid, signal);
    return reap();
}

int ChildProcess::end()
{
    if (toChild >= 0)
        ::close (toChild);
    toChild = -1;
    return reap();
}

juce::String ChildProcess::readLine()
{
    std::string line;
    // Reads one byte at a time, so nothing past the newline is taken from the pipe for a later
    // call.
    for (char c; line.empty() || line.back() != '\n';)
    {
        pollfd p { fromChild, POLLIN, 0 };
        // Generous: under an emulator, a long export takes tens of seconds before its first line.
        if (::poll (&p, 1, 120000) <= 0 || ::read (fromChild, &c, 1) != 1)
            return {};
        line += c;
    }
    // Drops the trailing newline.
    line.pop_back();
    return juce::String::fromUTF8 (line.c_str());
}

int ChildProcess::reap()
{
    int status = 0;
    // Blocks until the child exits. It returns -1 without waiting when the child was already
    // reaped.
    if (pid <= 0 || ::waitpid (pid, &status, 0) != pid)
        return -1;
    pid = -1;
    return status;
}
} // namespace TR::Audio::Test
