// The bridge against a real web engine and a real page, with handlers of the
// test's own (the app registers only its fixed commands).
#include "tavri_common/files/Files.h"
#include "tavri_webview/View.h"
#include "tavri_webview/tests/RealPage.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace TR::GUI::WebView
{
namespace
{
// The page sends slow and fast without awaiting between them, so both are queued at once. The
// other commands run one after another. After a 200 ms pause that lets any page call land, it
// sends everything it recorded through report.
const char* pageText = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><script type="module">
import { getNativeFunction } from "./index.js";
const query = getNativeFunction("query");
const results = {};
document.onCalled = (value) => { results.called = value; };
const order = [];
const slow = query({ command: "slow" }).then(() => order.push("slow"));
const fast = query({ command: "fast" }).then(() => order.push("fast"));
await Promise.all([slow, fast]);
results.order = order;
const kind = (v) => v === undefined ? "undefined" : JSON.stringify(v);
results.untouched = kind(await query({ command: "untouched" }));
results.scalar = kind(await query({ command: "scalar" }));
results.keys = Object.keys(await query({ command: "keys" }));
results.echo = await query({ command: "echo", payload: { name: "Dëmo", tracks: ["ビート", "Motörhead"] } });
results.callFromWorker = await query({ command: "callFromWorker" });
await new Promise((r) => setTimeout(r, 200));
query({ command: "report", payload: results });
</script></body></html>)";
} // namespace

TEST (Bridge, RepliesOrderingConversionsAndCallsAgainstARealPage)
{
    ASSERT_TRUE (haveDisplay()) << "needs an X display: run it through ctest, or testing/with_xvfb.py";

    Testing::IsolatedHome home;
    Testing::TempDir site;
    Files::write (site / "page.html", juce::String::fromUTF8 (pageText));
    // The page imports JUCE's frontend scripts, which must be served next to it.
    for (auto name : { "index.js", "check_native_interop.js" })
        ASSERT_TRUE (juce::File (TAVRI_JUCE_JS_DIR).getChildFile (name).copyFileTo (site / name));
    PageServer server (site.get());
    // Without a listening server the page could never load, and the wait below would only time
    // out.
    ASSERT_TRUE (server.accepting());

    BrowserHost host (server.url (""));
    auto& view = *host.view;

    // These are atomic because the handlers run on the query pool's thread while the test reads
    // them from the message thread.
    std::atomic<bool> slowRunning { false }, overlapped { false };
    json report;
    bool reported = false;

    // Sleeping 600 ms keeps slow running long enough that fast, sent right after it, would see
    // slowRunning set if the pool ran two handlers at once.
    view.commandHandlers["slow"] = [&] (Request&)
    {
        slowRunning = true;
        juce::Thread::sleep (600);
        slowRunning = false;
    };
    view.commandHandlers["fast"] = [&] (Request&) { overlapped = overlapped || slowRunning; };
    view.commandHandlers["untouched"] = [] (Request&) {};
    // A bare string response reaches the page as null, as the expectation below checks.
    view.commandHandlers["scalar"] = [] (Request& r) { r.response = "text"; };
    view.commandHandlers["keys"] = [] (Request& r)
    {
        // Keys set in the order b, a are expected back as a, b.
        r.response["b"] = 1;
        r.response["a"] = 2;
    };
    view.commandHandlers["echo"] = [] (Request& r) { r.response = r.payload; };
    view.commandHandlers["callFromWorker"] = [&view] (Request& r)
    {
        // This runs on the pool thread; the non-ASCII text checks that the value reaches the page
        // unchanged.
        view.call ("onCalled", json { { "text", "Motörhead ビート" } });
        r.response = json::array ({ "after the call" });
    };
    view.commandHandlers["report"] = [&] (Request& r)
    {
        // The payload is copied out because the Request lives only for this handler call; the copy
        // is then handed to the message thread, where report and reported are read.
        const auto payload = r.payload;
        juce::MessageManager::callAsync ([&, payload] { report = payload; reported = true; });
    };

    view.goToURL (server.url ("page.html"));
    // Waits up to 30 s for the report, which arrives through the message thread.
    ASSERT_TRUE (Testing::pumpUntil ([&] { return reported; }, 30000)) << "the page never reported";

    // With one handler at a time, slow's reply comes before fast's even though fast does less
    // work.
    EXPECT_EQ (report["order"], json::parse (R"(["slow", "fast"])")) << "replies out of arrival order";
    EXPECT_FALSE (overlapped) << "the second handler started before the first returned";
    // No value: JUCE hands a void var to the page as null.
    EXPECT_EQ (report["untouched"], "null");
    EXPECT_EQ (report["scalar"], "null");
    EXPECT_EQ (report["keys"], json::parse (R"(["a", "b"])"));
    EXPECT_EQ (report["echo"], json::parse (R"({"name": "Dëmo", "tracks": ["ビート", "Motörhead"]})"));
    EXPECT_EQ (report["callFromWorker"], json::parse (R"(["after the call"])"));
    // A handler's page calls are posted before its reply, so they run first.
    EXPECT_EQ (report["called"], json::parse (R"({"text": "Motörhead ビート"})"));
}

TEST (Bridge, TasksPostedByAViewThatIsGoneDoNothing)
{
    ASSERT_TRUE (haveDisplay()) << "needs an X display: run it through ctest, or testing/with_xvfb.py";

    Testing::IsolatedHome home;
    Testing::TempDir site;
    Files::write (site / "page.html", juce::String::fromUTF8 (R"(<!DOCTYPE html><html><body><script type="module">
import { getNativeFunction } from "./index.js";
getNativeFunction("query")({ command: "work" });
</script></body></html>)"));
    for (auto name : { "index.js", "check_native_interop.js" })
        ASSERT_TRUE (juce::File (TAVRI_JUCE_JS_DIR).getChildFile (name).copyFileTo (site / name));
    PageServer server (site.get());

    // The host is held by pointer so that it can be destroyed while a handler is still running.
    auto host = std::make_unique<BrowserHost> (server.url (""));
    auto* view = host->view.get();
    std::atomic<bool> started { false }, finished { false };
    bool evaluated = false;

    view->commandHandlers["work"] = [&, view] (Request& r)
    {
        started = true;
        // Keeps the handler busy long enough for host.reset below to start while it runs.
        juce::Thread::sleep (300);
        // Posted to the message thread, which is busy destroying the View.
        view->call ("anything", json::object(), [&] (View::PageCall) { evaluated = true; });
        r.response = json::object();
        finished = true;
    };
    view->goToURL (server.url ("page.html"));
    ASSERT_TRUE (Testing::pumpUntil ([&] { return started.load(); }, 30000));

    // The destructor waits for the running handler; its reply and its page
    // call are then still queued, and must find the View gone.
    host.reset();
    // The destructor's bounded wait lets the handler run to its end.
    EXPECT_TRUE (finished);
    // Gives the queued reply and page call time to run; the done callback must not fire.
    Testing::pumpFor (500);
    EXPECT_FALSE (evaluated);
}
TEST (View, TopPageIsTrackedFromTheTopFrameOnly)
{
    ASSERT_TRUE (haveDisplay()) << "needs an X display: run it through ctest, or testing/with_xvfb.py";

    Testing::IsolatedHome home;
    Testing::TempDir site;
    for (auto name : { "index.js", "check_native_interop.js" })
        ASSERT_TRUE (juce::File (TAVRI_JUCE_JS_DIR).getChildFile (name).copyFileTo (site / name));
    PageServer server (site.get());
    // Same server, another origin: localhost is not 127.0.0.1.
    const auto elsewhere = server.url ("other.html").replace ("127.0.0.1", "localhost");
    Files::write (site / "other.html", "<!DOCTYPE html><html><body>other</body></html>");
    // The top page adds two frames, one from the other origin and one data: page, waits for both
    // to load, then runs a command.
    Files::write (site / "frames.html", R"(<!DOCTYPE html><html><body><script type="module">
import { getNativeFunction } from "./index.js";
const add = (src) => new Promise((resolve) => {
  const frame = document.createElement("iframe");
  frame.onload = resolve;
  frame.src = src;
  document.body.appendChild(frame);
});
await add(")" + elsewhere + R"(");
await add("data:text/html,<p>data</p>");
getNativeFunction("query")({ command: "framesLoaded" });
</script></body></html>)");

    BrowserHost host (server.url (""));
    auto& view = *host.view;
    // These start at -1 so that an unset value can't match a real page count.
    int pagesAtLoad = -1, pagesWithFrames = -1;
    bool trustedWithFrames = false, framesLoaded = false;
    juce::String lastLoaded;

    view.urlLoaded = [&] (const juce::String& url)
    {
        lastLoaded = url;
        // The count recorded when frames.html finished loading, compared below with the count
        // after both frames loaded.
        if (url.endsWith ("frames.html"))
            pagesAtLoad = view.getPagesShown();
    };
    view.commandHandlers["framesLoaded"] = [&] (Request&)
    {
        // The handler runs on the pool thread, so the view's state is read on the message thread
        // instead.
        juce::MessageManager::callAsync ([&]
        {
            pagesWithFrames = view.getPagesShown();
            trustedWithFrames = view.showsEndpointPage();
            framesLoaded = true;
        });
    };

    view.goToURL (server.url ("frames.html"));
    ASSERT_TRUE (Testing::pumpUntil ([&] { return framesLoaded; }, 30000)) << "the framed page never asked";
    EXPECT_TRUE (trustedWithFrames) << "frames of other origins changed whose page is shown";
    // Equal counts mean neither frame's load was counted as a new page.
    EXPECT_EQ (pagesWithFrames, pagesAtLoad) << "a frame's load counted as a page";

    // The top frame itself leaves the origin: not the endpoint's page any more,
    // and page calls stop here.
    view.goToURL (elsewhere);
    // Waits for the top frame's own load of the other origin.
    ASSERT_TRUE (Testing::pumpUntil ([&] { return lastLoaded == elsewhere; }, 30000));
    EXPECT_FALSE (view.showsEndpointPage());
    // Leaving the origin adds exactly one page shown.
    EXPECT_EQ (view.getPagesShown(), pagesAtLoad + 1);

    std::optional<View::PageCall> outcome;
    // With a page from another origin shown, the call reports notShown instead of running any
    // script.
    view.call ("anything", json::object(), [&] (View::PageCall o) { outcome = o; });
    ASSERT_TRUE (Testing::pumpUntil ([&] { return outcome.has_value(); }, 5000));
    EXPECT_EQ (*outcome, View::PageCall::notShown);
}
} // namespace TR::GUI::WebView
