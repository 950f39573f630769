#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace TR::Cli
{
/** What one run of tavri-export was asked to do. */
struct ExportRequest
{
    juce::File project;        ///< the project JSON ("exportData", or a whole prepareFile payload)
    juce::File sources;        ///< the "exportProject" source list; none when it is a default File
    juce::File outputFolder;   ///< the download folder; files land in its project sub-folder
    std::string type;          ///< "mix", "musicians", "takes", "track" or any text (a mix under that key)
    std::string trackId;       ///< for "track"
    bool typeGiven = false;    ///< --type or --track was on the command line
    bool fetchOnly = false;    ///< fetch the sources, render nothing
    bool quiet = false;        ///< no progress on stderr
    int fetchTimeoutSeconds = 60;
};

/** The outcome of reading argv: a request, a request for help, or a usage error. */
struct ParsedCommandLine
{
    std::optional<ExportRequest> request;
    bool help = false;
    juce::String error; ///< one line saying what was wrong with the arguments
};

/** Reads the arguments (without the program name). Relative paths are taken
    from the current folder. */
ParsedCommandLine parseCommandLine (const juce::StringArray& args);

/** The text printed by --help. */
juce::String getUsage();
} // namespace TR::Cli
