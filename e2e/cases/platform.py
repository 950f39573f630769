"""Cases about the web platform the page gets: windows opened by script."""

import os
import time

from harness import _page_shown, check, wait_for


# The page's window.open calls, in click order, and what the URL handler must receive.
OPENED = [
    ("https://127.0.0.1:5173/oauth?state=1", "https://127.0.0.1:5173/oauth?state=1"),
    ("http://127.0.0.1:5173/share?a=$(touch${IFS}pwned)&b=`touch${IFS}pwned`",
     "http://127.0.0.1:5173/share?a=$(touch${IFS}pwned)&b=`touch${IFS}pwned`"),
    ("/relative?x=1", "http://localhost:5173/relative?x=1"),
]
REFUSED = ["file:///etc/passwd", "data:text/html,hello", "javascript:void(0)", "", "mailto:someone@example.com"]


def _record_handler_arguments(ctx):
    """The URL handler stub records its argument count and first argument, one line per call."""
    stub = os.path.join(ctx.stub_bin, "xdg-open")
    with open(stub, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s|%%s\\n" "$#" "$1" >> "%s"\n' % ctx.opened_log)
    os.chmod(stub, 0o755)


def _handled(ctx):
    if not os.path.exists(ctx.opened_log):
        return []
    with open(ctx.opened_log) as f:
        return f.read().splitlines()


def case_window_open(ctx):
    """window.open on a click hands http/https addresses, as one argument and no shell, to the
    system's URL handler and the page gets null; other schemes and an empty window are refused
    with a line each; without a click the engine's pop-up rule holds and nothing is opened."""
    _record_handler_arguments(ctx)
    ctx.set_flags("localhost.txt")
    ctx.serve("platform-open.html")
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("loaded")
    wait_for(lambda: _page_shown(ctx, app), 30, "the page filling the window")
    unclicked = ctx.site.wait_report("opened")[0]["data"]
    check(unclicked["result"] == "null", "window.open without a click gave %r" % unclicked)

    targets = [url for url, _ in OPENED] + REFUSED
    for n, url in enumerate(targets, start=1):
        app.click(600, 400)
        reports = ctx.site.wait_report("opened", count=n + 1)
        opened = reports[n]["data"]
        check(opened["url"] == url and opened["clicked"], "click %d opened %r" % (n, opened))
        check(opened["result"] == "null", "window.open(%r) gave the page %r" % (url, opened["result"]))
        if n <= len(OPENED):
            wait_for(lambda: len(_handled(ctx)) >= n, 10, "the URL handler to get %r" % url)
        else:
            app.wait_line('Refused to open a new window for "%s": %s' % (
                url,
                "the page opened an empty window" if not url
                else "only http and https addresses are opened in the default browser"), timeout=10)

    time.sleep(1)
    check(_handled(ctx) == ["1|" + expected for _, expected in OPENED],
          "the URL handler got %r" % _handled(ctx))
    check(not os.path.exists(os.path.join(ctx.workdir, "pwned")), "an address ran as a shell command")
    check(not any("unclicked" in r or "oauth" in r or "share" in r for r in ctx.site.requests),
          "the view itself loaded an address it should have handed on: %r" % ctx.site.requests)
    check(len(ctx.site.reports_of("loaded")) == 1, "the view's page changed")
    check(app.close() == 0, "exit code")


CASES = [
    ("window_open", case_window_open),
]
