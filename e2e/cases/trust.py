"""Cases about whom the app trusts: only the top frame of a page on the endpoint's
origin runs commands and is told things; frames can neither reach the commands nor
lock the page out; no message a page posts can crash or stall the app."""

import os
import time

from harness import PORT, all_files, check, small_project
from oracle import Source

REFUSED = "Refused a message from the page: "
FOLDER = lambda ctx: {"path": os.path.join(ctx.home, "Music", "Tavri")}  # noqa: E731
VENDOR = {"state": "resolved", "value": {"vendor": "Tavri"}}


def case_frame_raw_invoke(ctx):
    """Frames posting a raw call straight to the native handler run nothing and write
    nothing; each post is refused with one line; the page itself still gets answers."""
    ctx.set_flags("localhost.txt")
    ctx.serve("trust-raw-frames.html")
    app = ctx.start_app()
    top = ctx.site.wait_report("top")[0]["data"]
    check(set(top["frames"]) == {"cross-origin", "srcdoc"}, "frames that posted: %r" % top["frames"])
    check(top["frames"]["cross-origin"]["parentReached"] is False,
          "a frame of another origin reached the page's window.__JUCE__")
    check(top["result"] == VENDOR, "the page got %r" % top["result"])
    refused = REFUSED + "it was posted straight to the native handler (from a frame, or past window.__JUCE__)"
    check(app.lines() == [refused, refused, "getHostInfo"], "unexpected stdout:\n" + app.stdout())
    check(not all_files(os.path.join(ctx.home, "Music")), "files written: %r" % all_files(os.path.join(ctx.home, "Music")))
    check(app.close() == 0, "exit code")


def case_frames_added_after_load(ctx):
    """Frames added to the endpoint's page after it loaded (written by the page, data:,
    another origin, another host on the same port) leave the page trusted, also once
    they are gone."""
    ctx.set_flags("localhost.txt")
    ctx.serve("trust-late-frames.html")
    app = ctx.start_app()
    results = ctx.site.wait_report("late-frames", timeout=60)[0]["data"]
    for name in ("before", "srcdoc", "data", "crossOrigin", "otherHostSamePort", "removed"):
        check(results.get(name) == VENDOR, "getHostInfo %s: %r" % (name, results.get(name)))
    check(app.lines() == ["getHostInfo"] * 6, "unexpected stdout:\n" + app.stdout())
    check(app.close() == 0, "exit code")


def case_bad_messages(ctx):
    """Messages no parser should see (params not an array or 300,000 levels deep, a
    resultId that is no number, an unknown event, no JSON, no text, 40 MB) are each
    refused with one line; every next query is answered; the app exits with 0."""
    ctx.set_flags("localhost.txt")
    ctx.serve("trust-bad-messages.html")
    app = ctx.start_app()
    results = ctx.site.wait_report("bad-messages", timeout=120)[0]["data"]
    reasons = [
        ("paramsNotAnArray", "the call's params are not an array"),
        ("paramsDeeplyNested", "nested more than 64 levels deep"),
        ("resultIdNotANumber", "the call's resultId is not a whole number"),
        ("unknownEvent", 'unknown event "__juce__elsewhere"'),
        ("notJson", "it is not a JSON object"),
        ("notText", "it is not a JSON object"),
        ("tooLarge", None),
        ("raw", "it was posted straight to the native handler (from a frame, or past window.__JUCE__)"),
    ]
    for name, _ in reasons:
        got = results.get(name, {})
        check({k: got.get(k) for k in ("state", "value")} == VENDOR, "the query after %s got %r" % (name, got))
    print("    query answered %d ms after a 40 MB message was posted" % results["tooLarge"]["ms"])
    lines = app.lines()
    check(len(lines) == 2 * len(reasons), "unexpected stdout:\n" + app.stdout())
    for (name, reason), refusal, answered in zip(reasons, lines[0::2], lines[1::2]):
        check(refusal.startswith(REFUSED) and answered == "getHostInfo", "%s: stdout\n%s" % (name, app.stdout()))
        if reason is not None:
            check(refusal == REFUSED + reason, "%s refused with %r" % (name, refusal))
    check(lines[12].endswith(" bytes, more than the 1048576 allowed"), "tooLarge refused with %r" % lines[12])
    check(app.close() == 0, "exit code")


def case_foreign_page_not_told(ctx):
    """An endpoint page that leaves for another origin (by script, or through a 302 of
    the endpoint's server) before defining onDownloadDefaultPathSet: the foreign page
    is never told the folder, the endpoint's next page is."""
    for via in ("script", "redirect"):
        ctx.site.reports.clear()
        ctx.site.commands.append({"via": via})
        ctx.set_flags("localhost.txt")
        ctx.serve("trust-leave-early.html")
        app = ctx.start_app(via)
        check(ctx.site.wait_report("leaving")[0]["data"] == {"via": via}, "the page did not leave by %s" % via)
        ctx.site.wait_report("foreign-loaded")
        told = ctx.site.wait_report("onDownloadDefaultPathSet", timeout=30)
        check([r["data"] for r in told] == [FOLDER(ctx)] and told[0]["page"] == "http://localhost:5173/plain.html",
              "%s: the endpoint's page was told %r" % (via, told))
        check(not ctx.site.reports_of("foreign-called"),
              "%s: the foreign page was told %r" % (via, ctx.site.reports_of("foreign-called")))
        check(app.close() == 0, "%s: exit code" % via)


def case_export_outlives_its_page(ctx):
    """An export still running when its page left for another origin: the foreign page
    gets neither its page calls nor its reply; each is dropped with a line."""
    ctx.set_flags("localhost.txt")
    ctx.site.files["slow.wav"] = Source(2, 4800, "pcm24", 1).bytes
    project = small_project(name="Left")
    project["sources"] = {"s": {"url": "http://127.0.0.1:%d/src/slow.wav?delay=3" % PORT}}
    ctx.site.commands.append({"project": project})
    ctx.serve("trust-leave-during-export.html")
    app = ctx.start_app()
    ctx.site.wait_report("exporting")
    ctx.site.wait_report("foreign-loaded")
    not_shown = "the page shown is not from http://localhost:%d/" % PORT
    app.wait_line("Dropped a reply: " + not_shown, timeout=30)
    lines = app.lines()
    check(lines == ["prepareFile", "Did not call onExportProgress: " + not_shown,
                    "Did not call onFilePrepared: " + not_shown, "Dropped a reply: " + not_shown],
          "unexpected stdout:\n" + app.stdout())
    time.sleep(1)
    check(not ctx.site.reports_of("foreign-called"), "the foreign page got %r" % ctx.site.reports_of("foreign-called"))
    check(not ctx.site.reports_of("endpoint-called"), "the page that left got %r" % ctx.site.reports_of("endpoint-called"))
    check(len(all_files(os.path.join(ctx.home, "Music", "Tavri", "Left"))) == 1, "the export itself did not finish")
    check(app.close() == 0, "exit code")


def case_reload_announces_again(ctx):
    """Every finished load of an endpoint page (the first, a reload, a navigation
    within the endpoint) is told the folder once, with the same object."""
    ctx.set_flags("localhost.txt")
    ctx.serve("trust-reload.html")
    app = ctx.start_app()
    ctx.site.wait_report("folder", count=3)
    time.sleep(1.5)
    told = [r["data"] for r in ctx.site.reports_of("folder")]
    check(told == [{"step": 1, "call": 1, "value": FOLDER(ctx)}, {"step": 1, "call": 1, "value": FOLDER(ctx)},
                   {"step": 2, "call": 1, "value": FOLDER(ctx)}], "the loads were told %r" % told)
    check(app.close() == 0, "exit code")


CASES = [
    ("frame_raw_invoke", case_frame_raw_invoke),
    ("frames_added_after_load", case_frames_added_after_load),
    ("bad_messages", case_bad_messages),
    ("foreign_page_not_told", case_foreign_page_not_told),
    ("export_outlives_its_page", case_export_outlives_its_page),
    ("reload_announces_again", case_reload_announces_again),
]
