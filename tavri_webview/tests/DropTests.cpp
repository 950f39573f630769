// Dropped files handed to a real page in a real web view (the drag itself is
// the end-to-end tests' business: it needs another application).
#include "tavri_common/files/Files.h"
#include "tavri_webview/DroppedFiles.h"
#include "tavri_webview/tests/RealPage.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace TR::GUI::WebView
{
namespace
{
// The page reports each dropped file's kind, name, size, type and a hash of its bytes. It also
// reports the drop point and whether the property under Symbol.for("tavri.droppedFiles") is still
// on window. It sends "ready" once its module has run.
const char* dropPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><script type="module">
import { getNativeFunction } from "./index.js";
const query = getNativeFunction("query");
function fnv(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes)
    h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h;
}
document.onFilesDropped = async (drop) => {
  const files = [];
  for (const f of drop.files)
    files.push({ file: f instanceof File, name: f.name, size: f.size, type: f.type,
                 fnv: fnv(new Uint8Array(await f.arrayBuffer())) });
  query({ command: "report", payload: { x: drop.x, y: drop.y, files: files,
                                        staged: Symbol.for("tavri.droppedFiles") in window } });
};
query({ command: "ready" });
</script></body></html>)";

// Computes the same hash as the page's fnv function: each byte is xor-ed in, then the value is
// multiplied with 32-bit wraparound. The JS gets the same wraparound from Math.imul and >>> 0, so
// both sides agree only if every byte arrived unchanged.
std::uint32_t fnv (const juce::MemoryBlock& bytes)
{
    std::uint32_t h = 0x811c9dc5;

    for (size_t i = 0; i < bytes.getSize(); ++i)
        h = (h ^ static_cast<std::uint8_t> (bytes[i])) * 0x01000193u;

    return h;
}

// Writes the page and JUCE's two script files into a served folder, opens the page in a real view,
// and records what the page sends.
struct DropPage
{
    DropPage()
    {
        Files::write (site / "page.html", juce::String::fromUTF8 (dropPage));
        for (auto name : { "index.js", "check_native_interop.js" })
            juce::File (TAVRI_JUCE_JS_DIR).getChildFile (name).copyFileTo (site / name);

        // Both handlers change state only through callAsync, on the message loop that pumpUntil
        // runs. That loop is also where the test reads ready and reports.
        view.commandHandlers["ready"] = [this] (Request&) { juce::MessageManager::callAsync ([this] { ready = true; }); };
        view.commandHandlers["report"] = [this] (Request& r)
        {
            juce::MessageManager::callAsync ([this, payload = r.payload] { reports.push_back (payload); });
        };
        view.goToURL (server.url ("page.html"));
    }

    /** Hands the paths over and returns what the app printed until the page reported (or a while passed). */
    juce::String drop (const juce::StringArray& paths, bool expectReport = true)
    {
        // Counting the reports before the drop lets the wait tell a new report from earlier ones.
        const auto before = reports.size();
        testing::internal::CaptureStdout();
        view.deliverDroppedFiles (paths, { 12, 34 });
        // A drop that should reach the page gets 30 s. A drop expected to be refused waits only
        // 1.5 s, since no report will come.
        Testing::pumpUntil ([&] { return reports.size() > before; }, expectReport ? 30000 : 1500);
        // The predicate never holds, so this pumps a full 300 ms. Output printed after the page's
        // call is then captured before stdout is handed back.
        Testing::pumpUntil ([] { return false; }, 300); // the last line follows the page's call
        return testing::internal::GetCapturedStdout();
    }

    Testing::IsolatedHome home;
    Testing::TempDir site, dropped;
    PageServer server { site.get() };
    BrowserHost host { server.url ("") };
    View& view = *host.view;
    bool ready = false;
    std::vector<json> reports;
};
} // namespace

TEST (Drops, OnlyWholeRegularFilesReachThePageAsFiles)
{
    ASSERT_TRUE (haveDisplay()) << "needs an X display: run it through ctest, or testing/with_xvfb.py";

    DropPage page;
    ASSERT_TRUE (Testing::pumpUntil ([&] { return page.ready; }, 30000)) << "the page never started";

    // More than two pieces, and a name a URI or a script would have to escape.
    juce::MemoryBlock bytes ((size_t) (2 * DroppedFiles::pieceBytes + 1000));
    // The fixed seed gives the same content on every run, so a failure reproduces.
    juce::Random random (11);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = static_cast<char> (random.nextInt (256));
    // The name holds quotes, '#', '%' and a UTF-8 ö.
    const auto take = page.dropped / "Take \"1\" #2 50% L\xc3\xb6ve.WAV";
    ASSERT_TRUE (take.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto folder = page.dropped / "a folder";
    ASSERT_TRUE (folder.createDirectory());
    const auto pipe = page.dropped / "a pipe";
    // A named pipe is neither a folder nor a regular file.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto missing = page.dropped / "gone.wav";

    // Only take is a whole regular file. The folder, the pipe and the never-created missing path
    // must each be left out and logged.
    const auto out = page.drop ({ folder.getFullPathName(), take.getFullPathName(), pipe.getFullPathName(), missing.getFullPathName() });
    ASSERT_EQ (page.reports.size(), 1u) << out;
    const auto& report = page.reports[0];
    EXPECT_EQ (report["x"], 12);
    EXPECT_EQ (report["y"], 34);
    // The staging property must already be gone from window when the page's handler runs.
    EXPECT_EQ (report["staged"], false) << "the page still holds the staged bytes";
    ASSERT_EQ (report["files"].size(), 1u) << report.dump();
    // The capitalised .WAV extension must still yield audio/wav, and the page's hash must equal
    // the one computed here.
    EXPECT_EQ (report["files"][0], (json { { "file", true }, { "name", take.getFileName().toStdString() },
                                           { "size", bytes.getSize() }, { "type", "audio/wav" }, { "fnv", fnv (bytes) } }));
    for (const auto& left : { folder, pipe, missing })
        EXPECT_TRUE (out.contains ("Left out a dropped item that is not a file: " + left.getFullPathName())) << out;
    EXPECT_TRUE (out.contains ("Handed 1 dropped file to the page")) << out;

    // Too much in all: refused before anything is read (a sparse file, nothing on disk).
    const auto huge = page.dropped / "huge.wav";
    {
        // Seeking to maxTotalBytes and writing one byte makes a file of maxTotalBytes + 1 bytes
        // without writing the bytes before it.
        juce::FileOutputStream s (huge);
        ASSERT_TRUE (s.openedOk());
        ASSERT_TRUE (s.setPosition (DroppedFiles::maxTotalBytes));
        s.writeByte (1);
    }
    const auto tooMuch = page.drop ({ take.getFullPathName(), huge.getFullPathName() }, false);
    EXPECT_EQ (page.reports.size(), 1u) << "a drop over the limit reached the page";
    // The logged total is the sum of both files: maxTotalBytes + 1 for huge plus the size of take.
    // This shows the sizes are added up before any file is read.
    EXPECT_TRUE (tooMuch.contains ("Did not hand dropped files to the page: together they hold "
                                   + juce::String (DroppedFiles::maxTotalBytes + 1 + (juce::int64) bytes.getSize()))) << tooMuch;

    // A page without the function: said, and nothing is left staged in it.
    bool deleted = false;
    // Removes the page's handler and waits until the script confirms it is undefined, so the next
    // drop meets a page without one.
    page.view.evaluateJavascript ("delete document.onFilesDropped; document.onFilesDropped === undefined",
                                  [&] (juce::WebBrowserComponent::EvaluationResult r) { deleted = r.getResult() != nullptr && (bool) *r.getResult(); });
    ASSERT_TRUE (Testing::pumpUntil ([&] { return deleted; }, 10000));
    const auto noFunction = page.drop ({ take.getFullPathName() }, false);
    EXPECT_TRUE (noFunction.contains ("The page has no onFilesDropped function; the dropped files were not handed over")) << noFunction;
}
} // namespace TR::GUI::WebView
