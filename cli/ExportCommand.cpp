/*
 * Runs one tavri-export request from end to end. It first fetches the listed sources, taking local
 * WAV files as they are. It then reads the project as a prepareFile payload, renders it into the
 * output folder and prints each written path. Internal steps throw Failure with an exit status,
 * and runExport turns that into a message and the returned status. Sources that could not be had
 * do not stop rendering, but they make the run end with exitFailed.
 */
#include "cli/ExportCommand.h"

#include "cli/LocalSources.h"
#include "cli/ProgressReport.h"
#include "tavri_audio/export/ExportRequest.h"
#include "tavri_audio/export/RunExport.h"
#include "tavri_audio/fetch/ParseSources.h"

#include <iomanip>

namespace TR::Cli
{
namespace
{
    // Thrown inside this file and caught only by runExport, which prints the message and returns
    // the status.
    struct Failure
    {
        int status;
        juce::String message;
    };

    double secondsSince (double startMs) { return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0; }

    // Formats a duration for the progress lines; for example, 1.5 becomes "1.50 s".
    std::string seconds (double s)
    {
        std::ostringstream text;
        text << std::fixed << std::setprecision (2) << s << " s";
        return text.str();
    }

    /** The file's JSON; a failure with the parser's own words (which say where) otherwise. */
    json readJson (const juce::File& file, const char* what)
    {
        if (! file.existsAsFile())
            throw Failure { exitBadInput, juce::String (what) + " " + file.getFullPathName() + " does not exist" };

        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            throw Failure { exitBadInput, "cannot read the " + juce::String (what) + " " + file.getFullPathName() };

        try
        {
            const auto* begin = static_cast<const char*> (bytes.getData());
            // Parses the byte range directly, so the buffer needs no terminating NUL.
            return json::parse (begin, begin + bytes.getSize());
        }
        catch (const json::parse_error& e)
        {
            throw Failure { exitBadInput, juce::String (what) + " " + file.getFullPathName() + " is not valid JSON: " + e.what() };
        }
    }

    // listed counts the entries in the source list, and missing is how many of them ended up
    // without a source.
    struct Fetched
    {
        TR::Audio::Sources sources;
        int listed = 0;
        int missing = 0;
    };

    /** The "exportProject" step: local files are taken as they are, the rest fetched by the engine. */
    Fetched fetchSources (const ExportRequest& request, std::ostream& err)
    {
        Fetched fetched;
        // With no source list, the result is empty and both counts are zero.
        if (request.sources == juce::File())
            return fetched;

        const auto list = readJson (request.sources, "source list");
        SourceList split;
        try
        {
            split = splitSources (list, request.sources.getParentDirectory());
        }
        catch (const std::exception& e)
        {
            throw Failure { exitBadInput, "source list " + request.sources.getFullPathName() + ": " + e.what() };
        }

        // Problems with single entries are printed but do not stop the run.
        for (const auto& problem : split.problems)
            err << "tavri-export: " << problem << std::endl;

        fetched.sources = split.local;
        fetched.listed = split.listed;

        if (! split.remote.empty())
        {
            if (! request.quiet)
                err << "Fetching " << split.remote.size() << " sources..." << std::endl;

            TR::Audio::FetchOptions options;
            // The timeout is given in seconds and converted to milliseconds; for example, 60
            // becomes 60000.
            options.waitTimeoutMs = request.fetchTimeoutSeconds * 1000;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            // An empty previous cache is passed, so every remote source is fetched afresh.
            const auto remote = TR::Audio::parseSources (split.remote, TR::Audio::Sources {}, options);

            // Each remote id missing from the result is named, together with its URL.
            for (const auto& [key, entry] : split.remote.items())
            {
                const auto id = juce::String::fromUTF8 (key.c_str());
                if (remote.items.count (id) == 0)
                    err << "tavri-export: source " << id << " could not be fetched from " << TR::Audio::getSourceURL (entry) << std::endl;
            }

            // A fetched source replaces a local one stored under the same id.
            for (const auto& [id, source] : remote.items)
                fetched.sources.items[id] = source;

            if (! request.quiet)
                err << "Fetched " << remote.items.size() << " of " << split.remote.size() << " sources in "
                    << seconds (secondsSince (start)) << std::endl;
        }

        // For example, with 5 listed sources, 2 local and 2 fetched, missing is 1.
        fetched.missing = fetched.listed - (int) fetched.sources.items.size();
        return fetched;
    }

    /** Regions that will render as silence because no source map holds their source. */
    int countUnsourcedRegions (const TR::Audio::ExportRequest& request, const TR::Audio::Sources& cache)
    {
        // In a takes export, a source listed in the project's own sources is not counted as
        // silent.
        const auto listed = [&request] (const juce::String& id) {
            return request.type == "takes" && request.projectSources.is_object()
                   && request.projectSources.contains (id.toStdString());
        };

        int count = 0;
        for (const auto& [trackId, track] : request.project.tracks)
            for (const auto& region : track.regions)
                if (region.length > 0 && cache.items.count (region.source) == 0 && ! listed (region.source))
                    ++count;
        return count;
    }

    /** The project file as the app's "prepareFile" payload: a whole payload
        as it stands (the command line's type and track win), or the project
        document with the command line's type and track around it. */
    json toPayload (const ExportRequest& request, json document)
    {
        // A bare project document is wrapped as exportData. A whole payload keeps its own type and
        // id unless the command line named one.
        if (! (document.is_object() && document.contains ("exportData")))
            document = json { { "exportData", std::move (document) } };

        if (request.typeGiven || ! (document.contains ("type") && document["type"].is_string()))
            document["type"] = request.type;
        if (request.typeGiven || ! (document.contains ("id") && document["id"].is_string()))
            document["id"] = request.trackId;
        // Output is always WAV, whatever the payload says.
        document["format"] = "wav";
        return document;
    }

    int run (const ExportRequest& request, std::ostream& out, std::ostream& err, bool errIsTerminal)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto fetched = fetchSources (request, err);

        if (request.fetchOnly)
        {
            err << "Have " << fetched.sources.items.size() << " of " << fetched.listed << " sources" << std::endl;
            // Fetch-only mode succeeds only when every listed source is held.
            return fetched.missing > 0 ? exitFailed : exitDone;
        }

        TR::Audio::ExportRequest exportRequest;
        try
        {
            exportRequest = TR::Audio::readPrepareFile (toPayload (request, readJson (request.project, "project file")));
        }
        catch (const std::exception& e)
        {
            throw Failure { exitBadInput, "project file " + request.project.getFullPathName() + " is not a usable project: " + e.what() };
        }

        // This is only a warning: the export still runs and renders those regions as silence.
        if (const auto silent = countUnsourcedRegions (exportRequest, fetched.sources); silent > 0)
            err << "tavri-export: warning: " << silent << " regions name sources that were not given or not fetched"
                << " (see --sources); they render as silence" << std::endl;

        TR::Audio::Renderer renderer;
        renderer.sources = fetched.sources;

        ProgressReport progress (err, errIsTerminal, request.quiet);
        const auto renderStart = juce::Time::getMillisecondCounterHiRes();
        TR::Audio::ExportOutcome outcome;
        try
        {
            TR::Audio::FetchOptions options;
            options.waitTimeoutMs = request.fetchTimeoutSeconds * 1000;
            outcome = TR::Audio::runExport (renderer, exportRequest, request.outputFolder,
                                            [&progress] (int done, int total, const juce::File& file)
                                            { progress.fileDone (done, total, file); },
                                            TR::Threads::neverCancelled(), options);
        }
        catch (const std::exception& e)
        {
            // The progress line is ended before the error is printed on the same stream.
            progress.finish();
            throw Failure { exitFailed, juce::String ("the export failed: ") + e.what() };
        }
        progress.finish();
        const auto renderSeconds = secondsSince (renderStart);

        if (! outcome.isReady())
            throw Failure { exitFailed, outcome.error };

        juce::int64 bytes = 0;
        for (const auto& file : outcome.files)
        {
            out << file.getFullPathName() << std::endl;
            // The sizes are added up only for the summary line.
            bytes += file.getSize();
        }

        if (! request.quiet)
            err << "Wrote " << outcome.files.size() << (outcome.files.size() == 1 ? " file, " : " files, ") << juce::File::descriptionOfSizeInBytes (bytes)
                << ", in " << seconds (renderSeconds) << " (" << seconds (secondsSince (started)) << " in all)" << std::endl;

        // The files are written, but the run still ends with exitFailed because some sources were
        // missing.
        if (fetched.missing > 0)
        {
            err << "tavri-export: " << fetched.missing << " of " << fetched.listed
                << " sources could not be had; their regions are silent" << std::endl;
            return exitFailed;
        }
        return exitDone;
    }
} // namespace

// A Failure returns its own status. Any other exception is printed and ends the run with
// exitFailed.
int runExport (const ExportRequest& request, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    try
    {
        return run (request, out, err, errIsTerminal);
    }
    catch (const Failure& failure)
    {
        err << "tavri-export: " << failure.message << std::endl;
        return failure.status;
    }
    catch (const std::exception& e)
    {
        err << "tavri-export: " << e.what() << std::endl;
        return exitFailed;
    }
}
} // namespace TR::Cli
