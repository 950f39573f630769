"""Cases about the bridge between page and app: replies, text, origins, page
functions defined late, rebuilds while calls are in flight, a stuck engine."""

import os
import signal
import time
import urllib.parse
import urllib.request

from harness import (
    BUTTONS,
    ENDPOINT,
    assert_button_drawn,
    check,
    eventually,
    expect_lines,
)


def case_replies(ctx):
    """Every row of the reply table, through JUCE's own frontend helper."""
    ctx.set_flags("localhost.txt")
    ctx.serve("replies.html")
    app = ctx.start_app()
    results = ctx.site.wait_report("replies")[0]["data"]
    empty = {"state": "resolved", "value": ""}
    expected = {
        "no arguments": empty,
        # A first argument that is not an object has no command name; unknown
        # names are answered with an empty string instead of never.
        "string argument": empty,
        "unregistered": empty,
        "empty name": empty,
        "getHostInfo without payload": {"state": "resolved", "value": {"vendor": "Tavri"}},
        "numeric name": empty,
        "handler throws": empty,
    }
    for name, want in expected.items():
        check(results.get(name) == want, "%s: page got %r, expected %r" % (name, results.get(name), want))
    # Command names always, diagnostics for the unknown and the failed; the
    # call without arguments prints nothing, and no payload without logquery.txt.
    check(app.lines() == ["", 'Unknown command ""',
                          "noSuchCommand", 'Unknown command "noSuchCommand"',
                          "", 'Unknown command ""',
                          "getHostInfo",
                          "42", 'Unknown command "42"',
                          "prepareFile", 'Command "prepareFile" failed: the payload has no "exportData"'],
          "unexpected stdout:\n" + app.stdout())
    check(app.close() == 0, "exit code")


NON_ASCII_HOME = "home Dëmo ビート Motörhead"


def case_utf8_and_logging(ctx):
    """Payload logging layout with logquery.txt, and text beyond ASCII intact both ways."""
    ctx.set_flags("localhost.txt", "logquery.txt")
    # The download folder the page is told lies under this HOME: native to page.
    home = os.path.join(ctx.workdir, NON_ASCII_HOME)
    os.rename(ctx.home, home)
    ctx.home = home
    ctx.serve("logged.html")
    app = ctx.start_app()
    results = ctx.site.wait_report("logged")[0]["data"]
    for name in ("layout", "text", "fraction"):
        check(results[name] == {"state": "resolved", "value": {"vendor": "Tavri"}},
              "%s: page got %r" % (name, results[name]))
    expect_lines(app, ["getHostInfo", "{", '    "a": [', "        true,", "        null", "    ],",
                       '    "b": 1', "}"], "payload layout")
    expect_lines(app, ["getHostInfo", "{", '    "project": "Dëmo",', '    "tracks": [', '        "ビート",',
                       '        "Motörhead"', "    ]", "}"], "non-ASCII payload")
    expect_lines(app, ["getHostInfo", "{", '    "x": 0.123456789012346', "}"], "15 decimal places")
    told = ctx.site.wait_report("onDownloadDefaultPathSet")[0]["data"]
    check(told == {"path": os.path.join(home, "Music", "Tavri")}, "the page was told %r" % told)
    check(app.close() == 0, "exit code")


def case_origin(ctx):
    """Only pages on the endpoint's exact origin reach the commands."""
    ctx.set_flags("localhost.txt")
    ctx.serve("leave.html")
    app = ctx.start_app()
    endpoint = ctx.site.wait_report("endpoint")[0]["data"]
    check(endpoint == {"state": "resolved", "value": {"vendor": "Tavri"}}, "the endpoint got %r" % endpoint)
    hostile = ctx.site.wait_report("hostile", count=2)
    for report in hostile:
        check(report["data"] == {"state": "resolved", "value": ""},
              "%s got %r" % (report["page"], report["data"]))
    check({urllib.parse.urlsplit(r["page"]).hostname for r in hostile} == {"127.0.0.2", "127.0.0.1"},
          "unexpected hostile pages: %r" % [r["page"] for r in hostile])
    back = ctx.site.wait_report("back")[0]["data"]
    check(back == {"state": "resolved", "value": {"vendor": "Tavri"}}, "the endpoint, back again, got %r" % back)
    refused = 'Refused query "getHostInfo": the page shown is not from ' + ENDPOINT
    check(app.lines() == ["getHostInfo", refused, refused, "getHostInfo"], "unexpected stdout:\n" + app.stdout())
    check(app.close() == 0, "exit code")


def case_origin_with_frame(ctx):
    """A frame of another origin loaded with the endpoint's page leaves the page trusted
    once it has finished loading."""
    ctx.set_flags("localhost.txt")
    ctx.serve("framed.html")
    app = ctx.start_app()
    framed = ctx.site.wait_report("framed")[0]["data"]
    check(framed == {"state": "resolved", "value": {"vendor": "Tavri"}}, "the framing page got %r" % framed)
    check(app.close() == 0, "exit code")


def case_origin_first_load(ctx):
    """The endpoint's page may query while its first load is still going on."""
    ctx.set_flags("localhost.txt")
    ctx.serve("early.html")
    app = ctx.start_app()
    early = ctx.site.wait_report("early")[0]["data"]
    check(early["readyState"] != "complete", "the query was not early: %r" % early)
    check(early["result"] == {"state": "resolved", "value": {"vendor": "Tavri"}}, "the early query got %r" % early)
    check(app.close() == 0, "exit code")


def case_late_page_function(ctx):
    """A page that defines onDownloadDefaultPathSet late is told the folder once it has;
    a page that never does gets no call and the app says so once."""
    ctx.set_flags("localhost.txt")
    ctx.serve("late.html")
    app = ctx.start_app()
    ctx.site.wait_report("defined")
    told = ctx.site.wait_report("onDownloadDefaultPathSet", timeout=10)
    time.sleep(2)
    told = ctx.site.reports_of("onDownloadDefaultPathSet")
    check([r["data"] for r in told] == [{"path": os.path.join(ctx.home, "Music", "Tavri")}],
          "the late page was told %r" % [r["data"] for r in told])
    check(app.close() == 0, "exit code")

    ctx.site.home = "never.html"
    app = ctx.start_app("never")
    ctx.site.wait_report("loaded", count=2)
    gave_up = "The page did not define onDownloadDefaultPathSet within 5 s; it was not told the download folder"
    app.wait_line(gave_up, timeout=15)
    time.sleep(1)
    check(app.lines().count(gave_up) == 1, "unexpected stdout:\n" + app.stdout())
    check(app.close() == 0, "exit code")


def case_rebuild_while_announcing(ctx):
    """The home button rebuilds the main component while its announcement is still waiting
    for a page function: the old one's retries stop with it, the new one's give up once."""
    ctx.set_flags("localhost.txt", "navbar.txt")
    ctx.serve("never.html")
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("loaded")
    # The bar is shown once the splash has gone; a click before that reaches nothing.
    eventually(lambda: assert_button_drawn(ctx, app, "home"), 20)
    app.click(BUTTONS["home"] + 15, 25)
    ctx.site.wait_report("loaded", count=2)
    gave_up = "The page did not define onDownloadDefaultPathSet within 5 s; it was not told the download folder"
    app.wait_line(gave_up, timeout=15)
    time.sleep(3)
    check(app.lines().count(gave_up) == 1, "unexpected stdout:\n" + app.stdout())
    check(app.close() == 0, "exit code")


def case_stuck_web_engine(ctx):
    """A web engine process that no longer answers does not freeze the app: the home
    button still brings up a new page, and the window still closes."""
    ctx.set_flags("localhost.txt", "navbar.txt")
    ctx.serve("plain.html")
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("loaded")
    eventually(lambda: assert_button_drawn(ctx, app, "home"), 20)
    children = ctx.run(["ps", "-o", "pid=", "--ppid", str(app.proc.pid)]).split()
    check(children, "the app has no web engine process")
    for pid in children:
        os.kill(int(pid), signal.SIGSTOP)
    try:
        app.click(BUTTONS["home"] + 15, 25)
        ctx.site.wait_report("loaded", count=2, timeout=20)
        check(app.close() == 0, "exit code")
    finally:
        for pid in children:
            try:
                os.kill(int(pid), signal.SIGCONT)
            except ProcessLookupError:
                pass


CASES = [
    ("replies", case_replies),
    ("utf8_and_logging", case_utf8_and_logging),
    ("origin", case_origin),
    ("origin_with_frame", case_origin_with_frame),
    ("origin_first_load", case_origin_first_load),
    ("late_page_function", case_late_page_function),
    ("rebuild_while_announcing", case_rebuild_while_announcing),
    ("stuck_web_engine", case_stuck_web_engine),
]
