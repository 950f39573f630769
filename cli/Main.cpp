#include "cli/CommandLine.h"
#include "cli/ExportCommand.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = TR::Cli::parseCommandLine (args);

    if (parsed.help)
    {
        std::cout << TR::Cli::getUsage();
        return TR::Cli::exitDone;
    }

    if (! parsed.request)
    {
        std::cerr << "tavri-export: " << parsed.error << "\nTry 'tavri-export --help'." << std::endl;
        return TR::Cli::exitUsage;
    }

    // stdout carries only the paths of the written files; the lines the
    // engine prints about sources and failures are diagnostics, for stderr.
    std::ostream paths (std::cout.rdbuf());
    std::cout.rdbuf (std::cerr.rdbuf());
    const auto status = TR::Cli::runExport (*parsed.request, paths, std::cerr, ::isatty (STDERR_FILENO) != 0);
    paths.flush();
    juce::DeletedAtShutdown::deleteAll();
    return status;
}
