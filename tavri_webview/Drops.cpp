// Files dropped onto the page from another application: View::deliverDroppedFiles.
#include "tavri_webview/DroppedFiles.h"
#include "tavri_webview/NewWindow.h"
#include "tavri_webview/Origin.h"
#include "tavri_webview/View.h"

#include <filesystem>
#include <iostream>

namespace TR::GUI::WebView
{
// Checks the page and the dropped items on the message thread, then copies the files into the page
// from dropPool. Each step is a DroppedFiles script run by evaluateAndWait, in this order: begin,
// the pieces in file order, then end, or discard when a file cannot be read whole.
void View::deliverDroppedFiles (const juce::StringArray& paths, juce::Point<int> position)
{
    // The same rule as for the bridge: only the web app's own page gets what
    // the app hands over, here the bytes of the user's files.
    if (! showsEndpointPage())
    {
        std::cout << "Did not hand dropped files to the page at " << NewWindow::forLog (shownPageURL)
                  << ": only pages from " << homeURL << " receive them" << std::endl;
        return;
    }

    std::vector<DroppedFiles::Entry> entries;
    juce::Array<juce::File> files;
    juce::int64 total = 0;

    for (const auto& path : paths)
    {
        const juce::File file (path);
        // The error_code overload of is_regular_file does not throw; a path it cannot examine
        // counts as not a file and is left out.
        std::error_code error;

        // Only regular files: opening a pipe or a device would wait, or never end.
        if (! std::filesystem::is_regular_file (path.toStdString(), error))
        {
            std::cout << "Left out a dropped item that is not a file: " << path << std::endl;
            continue;
        }

        entries.push_back ({ file.getFileName(), DroppedFiles::typeFor (file.getFileName()), file.getSize(),
                             file.getLastModificationTime().toMilliseconds() });
        files.add (file);
        total += file.getSize();
    }

    // Nothing is sent when every item was left out.
    if (files.isEmpty())
        return;

    // The sizes are those seen at the drop: three files of 400 MiB total 1,258,291,200 bytes, more
    // than maxTotalBytes (1,073,741,824), so none of them is sent.
    if (total > DroppedFiles::maxTotalBytes)
    {
        std::cout << "Did not hand dropped files to the page: together they hold " << total << " bytes, more than "
                  << DroppedFiles::maxTotalBytes << std::endl;
        return;
    }

    // Each drop gets a new id. The page stages only the latest, so the pieces of an older drop
    // still being sent answer "gone" once a newer begin has replaced it.
    const auto id = ++dropsStarted;
    const auto origin = originOf (homeURL);

    // The job captures copies of entries and files. It runs on the pool because evaluateAndWait
    // blocks until the message thread has answered each script.
    dropPool.addJob ([this, id, origin, position, entries, files]
    {
        // Null when not run as a pool job; otherwise it is used to notice that the pool asks its
        // jobs to stop.
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();

        if (const auto began = evaluateAndWait (DroppedFiles::beginScript (id, entries, origin)); began != "ready")
        {
            std::cout << "Did not hand dropped files to the page: " << (began == "elsewhere" ? "the page shown is no longer from " + origin : began) << std::endl;
            return;
        }

        // A drop that cannot be handed over whole leaves no staged bytes in the page.
        const auto abandon = [&] { evaluateAndWait (DroppedFiles::discardScript (id, origin)); };
        juce::int64 read = 0;

        for (int index = 0; index < files.size(); ++index)
        {
            juce::FileInputStream in (files[index]);

            if (in.failedToOpen())
            {
                std::cout << "Could not read the dropped file " << files[index].getFullPathName() << ": "
                          << in.getStatus().getErrorMessage() << "; no dropped file was handed to the page" << std::endl;
                abandon();
                return;
            }

            // Read to its end rather than to the size seen at the drop: the page gets what the file holds.
            for (;;)
            {
                juce::MemoryBlock piece;

                // Reads up to pieceBytes; 0 means the end of the file or a failed read, and the
                // status check after the loop tells the two apart.
                if (in.readIntoMemoryBlock (piece, DroppedFiles::pieceBytes) == 0)
                    break;

                // read counts bytes across all files of the drop, so a file that grew since the
                // drop is still held to the same limit as the total checked above.
                if ((read += (juce::int64) piece.getSize()) > DroppedFiles::maxTotalBytes)
                {
                    std::cout << "Stopped handing dropped files to the page: " << files[index].getFullPathName()
                              << " grew while it was read, past " << DroppedFiles::maxTotalBytes << " bytes for the whole drop" << std::endl;
                    abandon();
                    return;
                }

                // Checked before each piece is sent, so a stopping pool ends the copy within one
                // piece.
                if (job != nullptr && job->shouldExit())
                    return;

                // Any answer but "stored" ends the copy: "gone" or "elsewhere" means the page
                // changed, and "cancelled" means the wait was given up.
                if (const auto stored = evaluateAndWait (DroppedFiles::pieceScript (id, index, piece, origin)); stored != "stored")
                {
                    std::cout << "Stopped handing dropped files to the page: " << (stored == "gone" || stored == "elsewhere" ? "the page changed meanwhile" : stored) << std::endl;
                    return;
                }
            }

            if (in.getStatus().failed())
            {
                std::cout << "Could not read the dropped file " << files[index].getFullPathName() << ": "
                          << in.getStatus().getErrorMessage() << "; no dropped file was handed to the page" << std::endl;
                abandon();
                return;
            }
        }

        // Sent only after every file was read to its end, so the page's onFilesDropped sees
        // complete files.
        const auto ended = evaluateAndWait (DroppedFiles::endScript (id, position, origin));

        if (ended == "called")
            std::cout << "Handed " << files.size() << (files.size() == 1 ? " dropped file" : " dropped files") << " to the page" << std::endl;
        else if (ended == "threw")
            std::cout << "Handed " << files.size() << (files.size() == 1 ? " dropped file" : " dropped files") << " to the page, whose onFilesDropped threw an exception" << std::endl;
        else if (ended == "missing")
            std::cout << "The page has no onFilesDropped function; the dropped files were not handed over" << std::endl;
        else
            std::cout << "Stopped handing dropped files to the page: " << (ended == "gone" || ended == "elsewhere" ? "the page changed meanwhile" : ended) << std::endl;
    });
}

// Blocks the calling pool thread until the message thread has evaluated the script, and returns
// the script's string answer. Off a pool job it stops waiting after the first 50 ms and answers
// "cancelled".
juce::String View::evaluateAndWait (const juce::String& script)
{
    struct Outcome
    {
        juce::WaitableEvent done;
        juce::String result;
    };

    // Shared between this call and the posted callback, so the Outcome stays valid even when this
    // function has already returned "cancelled" before the callback fires.
    auto outcome = std::make_shared<Outcome>();

    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), script, outcome]
    {
        // A destroyed View never signals; the wait below then ends through the job's shouldExit().
        if (weak.expired())
            return;

        evaluateJavascript (script, [outcome] (juce::WebBrowserComponent::EvaluationResult result)
        {
            if (const auto* value = result.getResult())
                outcome->result = value->toString();
            else
                outcome->result = "the script failed: " + (result.getError() != nullptr ? result.getError()->message : juce::String());

            outcome->done.signal();
        });
    });

    // The answer never comes when the view goes first: its pool's stop ends the wait.
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();

    // Waits in 50 ms slices so that a request to stop is noticed within about 50 ms.
    while (! outcome->done.wait (50))
        if (job == nullptr || job->shouldExit())
            return "cancelled";

    return outcome->result;
}
} // namespace TR::GUI::WebView
