#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace TR::Audio::Test
{
/** A real second process with its standard input and output on pipes,
    killed with SIGKILL if it is still running when the object goes. */
class ChildProcess
{
public:
    /** Runs argv[0] with the arguments and this environment plus `extraEnvironment` ("NAME=value"). */
    ChildProcess (const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {});
    ~ChildProcess();

    /** The value of the next "<key> <value>" line (every line read is kept in
        `seen`); empty when the output ends or nothing comes for 2 minutes. */
    juce::String next (const juce::String& key);

    /** Sends the signal and waits for the process; returns its wait status. */
    int kill (int signal);

    /** Closes its standard input, so it ends by itself; returns its wait status. */
    int end();

    juce::String seen;

private:
    juce::String readLine();
    int reap();

    pid_t pid = -1;
    int toChild = -1, fromChild = -1;

    JUCE_DECLARE_NON_COPYABLE (ChildProcess)
};
} // namespace TR::Audio::Test
