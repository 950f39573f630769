#pragma once

#include "cli/CommandLine.h"

#include <ostream>

namespace TR::Cli
{
/** Exit statuses of tavri-export. */
enum ExitStatus
{
    exitDone = 0,
    exitFailed = 1,     ///< the export wrote nothing, threw, or a source could not be had
    exitUsage = 2,      ///< the arguments were wrong
    exitBadInput = 3    ///< a file could not be read or is not the JSON it should be
};

/** Runs one request the way the app's "exportProject" and "prepareFile" do:
    fetches the source list into a renderer's cache, parses the project,
    renders and writes through the engine's shared export operation. Written
    paths go to `out`, progress and errors to `err`. Returns the exit status. */
int runExport (const ExportRequest& request, std::ostream& out, std::ostream& err, bool errIsTerminal);
} // namespace TR::Cli
