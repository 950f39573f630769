"""Cases of the app installed from its Debian package: run by scripts/test-package.sh with
--installed-root (a throwaway root where the package was installed) and --binary (what
starts that root's /usr/bin/tavri with the case's folders at the same paths)."""

import os

from harness import Failure, _page_shown, check, wait_for
from cases.exports import case_demo

# Listed and run only with --installed-root.
INSTALLED = True


def start_installed(ctx):
    """Every app the case starts must become the root's /usr/bin/tavri, the file the package
    installed (the launcher execs it in the same process)."""
    start = ctx.start_app
    installed = os.path.join(ctx.installed_root, "usr", "bin", "tavri")

    def exe(app):
        try:
            return os.readlink("/proc/%d/exe" % app.proc.pid)
        except OSError:
            return None

    def start_app(label="app"):
        app = start(label)
        try:
            wait_for(lambda: exe(app) == installed, 10, "the launched process to run %s" % installed)
        except Failure:
            raise Failure("the app runs %s, not %s" % (exe(app), installed))
        return app

    ctx.start_app = start_app
    # Mesa (the web engine's drawing) finds the user's cache through the password
    # database, not HOME: without this it writes into the real home folder.
    ctx.extra_env["XDG_CACHE_HOME"] = os.path.join(ctx.home, ".cache")


def case_installed_app(ctx):
    """The installed app with an isolated HOME: the window, the page loaded and shown, the
    download folder in that HOME, no word about missing libraries; a close ends it with 0."""
    ctx.set_flags("localhost.txt")
    ctx.serve("plain.html")
    start_installed(ctx)
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("loaded")
    report = ctx.site.wait_report("onDownloadDefaultPathSet")[0]
    check(report["data"] == {"path": os.path.join(ctx.home, "Music", "Tavri")},
          "onDownloadDefaultPathSet got %r" % report["data"])
    wait_for(lambda: _page_shown(ctx, app), 30, "the page filling the window")
    check("cannot start" not in app.stdout(), "the installed app reports:\n" + app.stdout())
    check(app.close() == 0, "exit code")


def case_installed_demo(ctx):
    """The demo page in the installed app: its bridge, fetches and the mix written to disk."""
    start_installed(ctx)
    case_demo(ctx)


CASES = [
    ("installed_app", case_installed_app),
    ("installed_demo", case_installed_demo),
]
