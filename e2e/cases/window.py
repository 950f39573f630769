"""Cases about the window itself: splash, size, offline page, navigation bar,
new windows, several instances."""

import os
import time

from harness import (
    BACKGROUND,
    BUTTONS,
    Failure,
    _page_shown,
    assert_page_fills,
    assert_splash,
    check,
    content_image,
    eventually,
    wait_for,
)


# --------------------------------------------------------------------------
# Cases

def case_window(ctx):
    """Window mapped, titled, 1200 x 800; splash until the (slow) home page, then the page;
    onHomeLoad once; a real close request ends the process with 0."""
    ctx.set_flags("localhost.txt")
    ctx.serve("plain.html", home_delay=8.0)
    app = ctx.start_app()
    app.find_window()
    # The window may be mapped a moment before its last resize has reached the server.
    try:
        wait_for(lambda: app.geometry()[2:] == (1200, 800), 5, "the window to measure 1200x800")
    except Failure:
        raise Failure("window content is %dx%d, expected 1200x800" % app.geometry()[2:])
    # On a busy machine the first paint can trail the mapping by a while.
    eventually(lambda: assert_splash(ctx, app, "splash"), 6)
    check(not ctx.site.reports_of("loaded"), "the home page loaded before the splash was seen")
    ctx.site.wait_report("loaded")
    report = ctx.site.wait_report("onDownloadDefaultPathSet")[0]
    music = os.path.join(ctx.home, "Music", "Tavri")
    check(report["data"] == {"path": music}, "onDownloadDefaultPathSet got %r" % report["data"])
    wait_for(lambda: _page_shown(ctx, app), 30, "the page filling the window")
    assert_page_fills(ctx, app, "page")
    code = app.close()
    check(code == 0, "exit code %d after the close request" % code)


def case_two_instances(ctx):
    """A second process is not refused: both windows run and close independently."""
    ctx.set_flags("localhost.txt")
    ctx.serve("plain.html")
    first = ctx.start_app("first")
    second = ctx.start_app("second")
    first.find_window()
    second.find_window()
    check(first.window != second.window, "both processes share one window")
    ctx.site.wait_report("loaded", count=2)
    check(first.close() == 0, "first instance exit code")
    time.sleep(0.5)
    check(second.proc.poll() is None, "closing the first instance ended the second")
    check(second.close() == 0, "second instance exit code")


def case_offline(ctx):
    """Endpoint on a closed port: the offline page (written to the temporary folder)
    is loaded out of sight, and the splash stays."""
    ctx.set_flags("localhost.txt")
    tmp = os.path.join(ctx.workdir, "tmp")
    os.makedirs(tmp)
    ctx.extra_env["TMPDIR"] = tmp
    app = ctx.start_app()  # nothing serves port 5173 in this case
    app.find_window()
    offline = wait_for(lambda: [f for f in os.listdir(tmp) if f.endswith(".html")], 10, "the offline page file")
    with open(os.path.join(tmp, offline[0]), encoding="utf-8") as f:
        check("Your Beat is Disconnected" in f.read(), "the offline page file lacks the embedded page")
    time.sleep(5)
    assert_splash(ctx, app, "offline-splash")
    check(app.proc.poll() is None, "the app ended")
    check("not loading it again" not in app.stdout(), "the offline page itself failed:\n" + app.stdout())
    check(app.close() == 0, "exit code")
    check(not os.listdir(tmp), "the offline page file outlived the app: %r" % os.listdir(tmp))


def case_offline_fails(ctx):
    """An offline page that cannot load either is asked for a bounded number of times."""
    ctx.set_flags("localhost.txt")
    blocker = os.path.join(ctx.workdir, "not-a-folder")
    open(blocker, "w").close()
    ctx.extra_env["TMPDIR"] = blocker  # the offline page can't be written there
    app = ctx.start_app()
    app.find_window()
    app.wait_line("The offline page failed to load 3 times in a row; not loading it again", timeout=30)
    time.sleep(3)
    check(app.stdout().count("not loading it again") == 1, "gave up more than once:\n" + app.stdout())
    check(app.close() == 0, "exit code")


def case_new_window(ctx):
    """A real click on a target=_blank link reaches the system's URL handler; the view stays."""
    ctx.set_flags("localhost.txt")
    ctx.serve("plain.html")
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("loaded")
    wait_for(lambda: _page_shown(ctx, app), 30, "the page filling the window")
    app.click(600, 400)
    opened = wait_for(lambda: os.path.exists(ctx.opened_log) and open(ctx.opened_log).read(), 10,
                      "the URL handler stub to be called")
    check(opened.strip() == "http://127.0.0.1:5173/opened-elsewhere.html?x=1", "handler got %r" % opened)
    time.sleep(1)
    check(not any("opened-elsewhere" in r for r in ctx.site.requests), "the view itself loaded the link")
    check(len(ctx.site.reports_of("loaded")) == 1, "the view's page changed")
    check(app.close() == 0, "exit code")


def case_navbar(ctx):
    """Bar layout; refresh is a second home load, a new page told the folder once more;
    home rebuilds everything (splash again, flags read again)."""
    ctx.set_flags("localhost.txt", "navbar.txt")
    ctx.serve("plain.html")
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("onDownloadDefaultPathSet")
    wait_for(lambda: _page_shown(ctx, app, top=50), 30, "the page")
    image, x, y, w, h = assert_page_fills(ctx, app, "navbar", top=50)
    strip = image.colours(x + 170, y, w - 170, 50, step=5) | image.colours(x, y, 10, 50, step=3)
    check(strip == {BACKGROUND}, "the bar outside the buttons is not plain background: %s" % sorted(strip)[:4])
    for name, bx in BUTTONS.items():
        inside = image.colours(x + bx, y + 10, 30, 30, step=2)
        check(len(inside) > 1 or inside != {BACKGROUND}, "button %s at x=%d is not drawn" % (name, bx))
        check(image.pixel(x + bx - 1, y + 25) == BACKGROUND and image.pixel(x + bx + 30, y + 25) == BACKGROUND
              and image.pixel(x + bx + 15, y + 9) == BACKGROUND and image.pixel(x + bx + 15, y + 40) == BACKGROUND,
              "button %s is not exactly 30 x 30 at (%d, 10)" % (name, bx))

    app.click(BUTTONS["refresh"] + 15, 25)
    ctx.site.wait_report("loaded", count=2)
    time.sleep(1)
    # A reload is a new page, told the folder again.
    ctx.site.wait_report("onDownloadDefaultPathSet", count=2)
    check(len(ctx.site.reports_of("onDownloadDefaultPathSet")) == 2, "the reloaded page was not told the folder once")

    # Home: a new main component, which reads the flags again and starts with the splash.
    ctx.set_flags("localhost.txt")
    ctx.site.home_delay = 8.0
    app.click(BUTTONS["home"] + 15, 25)
    eventually(lambda: assert_splash(ctx, app, "rebuilt-splash"), 4)
    ctx.site.wait_report("onDownloadDefaultPathSet", count=3)
    wait_for(lambda: _page_shown(ctx, app), 30, "the rebuilt page")
    assert_page_fills(ctx, app, "rebuilt-without-bar")
    check(app.close() == 0, "exit code")


def case_splash_resized(ctx):
    """Resizing during the splash keeps it 1000 x 600 and centred, clipped by a narrow frame."""
    ctx.set_flags("localhost.txt")
    ctx.serve("plain.html", home_delay=15.0)
    app = ctx.start_app()
    app.find_window()
    # Resized only once it has laid itself out: without a window manager, a resize that
    # races the window's own first sizing can be lost.
    eventually(lambda: assert_splash(ctx, app, "splash-1200x800"), 10)
    ctx.run(["xdotool", "windowsize", str(app.window), "900", "700"])
    wait_for(lambda: app.geometry()[2:] == (900, 700), 10, "the window to become 900x700")

    def resized_splash():
        image, x, y, w, h = content_image(ctx, app, "splash-900x700")
        # Splash from x = 450 - 500 (clipped) to 950 (clipped), y = 350 - 300 = 50 to 650.
        for py in (20, h - 20):
            check(image.pixel(x + w // 2, y + py) == BACKGROUND, "no background above/below the splash at y=%d" % py)
        check(len(image.colours(x, y + 60, w, h - 120)) > 20, "the splash does not span the narrow window")
        check(len(image.colours(x, y + 60, 12, h - 120, step=3)) > 3, "the splash is not clipped at the left edge")
    eventually(resized_splash, 5)
    check(not ctx.site.reports_of("loaded"), "the page loaded before the delay ended")
    check(app.close() == 0, "exit code")


CASES = [
    ("window", case_window),
    ("two_instances", case_two_instances),
    ("splash_resized", case_splash_resized),
    ("offline", case_offline),
    ("offline_fails", case_offline_fails),
    ("new_window", case_new_window),
    ("navbar", case_navbar),
]
