/*
 * Turns tavri-export's arguments into an export request or a usage error, and supplies the help
 * text. Options are read in a single pass, with positional arguments collected as they appear. The
 * combinations of options are checked only after all arguments are read. A failure leaves the
 * request empty and puts one line into error.
 */
#include "cli/CommandLine.h"

namespace TR::Cli
{
namespace
{
    // The largest fetch timeout accepted, which is one day in seconds.
    constexpr int maxFetchTimeoutSeconds = 86400;
} // namespace

juce::String getUsage()
{
    return R"(Usage: tavri-export [options] PROJECT_JSON OUTPUT_FOLDER
       tavri-export --fetch-only --sources SOURCES_JSON

Renders a project's exports into WAV files with the app's engine, names and
numbering: files go into OUTPUT_FOLDER/<project name>/ and never overwrite.

  PROJECT_JSON        the project document the page sends as "exportData"; a
                      whole "prepareFile" payload (with "exportData", "type"
                      and "id") is read too
  OUTPUT_FOLDER       the download folder

Options:
  -s, --sources FILE  the source list the page sends to "exportProject"
                      ({"id": {"url": "http://..."}}), fetched before
                      rendering; a "url" may also be a local WAV file (a path,
                      relative to FILE's folder, or a file:// URL), used as is
  -t, --type TYPE     what to write: mix (default), musicians (every track in
                      full), takes (every track as a take); any other text
                      renders the mix
      --track ID      write the one track with this id
      --fetch-only    fetch the sources, report, and write nothing
      --fetch-timeout SECONDS
                      how long fetching may take in all (default 60, as in
                      the app)
  -q, --quiet         no progress on stderr
  -h, --help          this text

The paths of the written files are printed on stdout, one a line; progress and
errors go to stderr. Exit status: 0 done, 1 the export or a fetch failed,
2 bad arguments, 3 unreadable or invalid input.
)";
}

ParsedCommandLine parseCommandLine (const juce::StringArray& args)
{
    ParsedCommandLine parsed;
    ExportRequest request;
    juce::StringArray positional;

    // Returns a copy of parsed whose request is still empty, so the caller can tell an error from
    // a result.
    const auto fail = [&parsed] (const juce::String& message)
    {
        parsed.error = message;
        return parsed;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto needsValue = [&] { return i + 1 < args.size(); };

        // Help ends parsing at once, so any argument after it goes unchecked, even an invalid one.
        if (arg == "-h" || arg == "--help")
        {
            parsed.help = true;
            return parsed;
        }

        if (arg == "-q" || arg == "--quiet")
            request.quiet = true;
        else if (arg == "--fetch-only")
            request.fetchOnly = true;
        else if (arg == "-s" || arg == "--sources" || arg == "-t" || arg == "--type" || arg == "--track"
                 || arg == "--fetch-timeout")
        {
            if (! needsValue())
                return fail ("option " + arg + " needs a value");

            // Pre-incrementing i consumes the value, so it is never taken as a positional
            // argument. For example, "-t takes a.json out" sets the type to "takes" and leaves two
            // positionals.
            const auto value = args[++i];

            if (arg == "-s" || arg == "--sources")
                request.sources = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "-t" || arg == "--type")
            {
                if (value.isEmpty())
                    return fail ("--type needs a non-empty value");
                request.type = value.toStdString();
                request.typeGiven = true;
            }
            else if (arg == "--track")
            {
                if (value.isEmpty())
                    return fail ("--track needs a track id");
                request.trackId = value.toStdString();
                // --track counts as an explicit type, so it overrides a type read from a whole
                // payload.
                request.typeGiven = true;
            }
            else
            {
                // The six-digit cap comes before getIntValue, so a very long number cannot be
                // misread before the range check. "90" is accepted, "0" is refused, and "100000"
                // passes the length check but exceeds 86400.
                if (value.isEmpty() || value.length() > 6 || ! value.containsOnly ("0123456789")
                    || value.getIntValue() < 1 || value.getIntValue() > maxFetchTimeoutSeconds)
                    return fail ("--fetch-timeout needs a whole number of seconds from 1 to "
                                 + juce::String (maxFetchTimeoutSeconds) + ", not \"" + value + "\"");
                request.fetchTimeoutSeconds = value.getIntValue();
            }
        }
        else if (arg.startsWith ("-") && arg != "-")
            return fail ("unknown option " + arg);
        else
            positional.add (arg);
    }

    // --track alone implies the type "track". --track with --type track is allowed, but --track
    // with any other type is refused.
    if (! request.trackId.empty())
    {
        if (request.type.empty())
            request.type = "track";
        else if (request.type != "track")
            return fail ("--track writes one track; it cannot be combined with --type " + juce::String (request.type));
    }
    else if (request.type == "track")
        return fail ("--type track needs --track ID");

    // Fetch-only mode needs a source list and refuses positional arguments, since nothing is
    // rendered or written.
    if (request.fetchOnly)
    {
        if (request.sources == juce::File())
            return fail ("--fetch-only needs --sources");
        if (! positional.isEmpty())
            return fail ("--fetch-only takes no project or output folder");
    }
    else
    {
        if (positional.size() != 2)
            return fail (positional.size() < 2 ? "a project JSON file and an output folder are needed"
                                               : "too many arguments: " + positional.joinIntoString (" "));

        // Relative paths are resolved against the current working directory.
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        request.project = cwd.getChildFile (positional[0]);
        request.outputFolder = cwd.getChildFile (positional[1]);
    }

    // The default type is applied last, so the earlier checks can tell whether --type was given.
    if (request.type.empty())
        request.type = "mix";

    parsed.request = request;
    return parsed;
}
} // namespace TR::Cli
