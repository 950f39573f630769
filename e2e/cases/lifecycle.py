"""Cases about how the process ends: the signals a session manager, a terminal or
Ctrl-C send end it like a click on the close button."""

import json
import os
import signal
import subprocess
import time

from cases.export_faults import CANCELLED_TAKES, app_waiting_on_a_fetch, assert_no_files
from harness import Failure, check, wait_for

ENGINE_GONE = ("The web view's engine process has ended; the page is gone until the view is rebuilt "
               "(the home button) or the app is started again")

QUIT_SIGNALS = [
    # (signal, who sends it, to the whole process group)
    (signal.SIGTERM, "a session manager at logout, kill", False),
    (signal.SIGINT, "kill -INT", False),
    (signal.SIGINT, "Ctrl-C in a terminal", True),
    (signal.SIGHUP, "a closed terminal", True),
]


def session_processes(session):
    """{pid: command line} of every live (not zombie) process in the given session."""
    out = subprocess.run(["ps", "-o", "pid=,stat=,args=", "--sid", str(session)],
                         stdout=subprocess.PIPE, timeout=10).stdout.decode(errors="replace")
    found = {}
    for line in out.splitlines():
        pid, stat, args = (line.split(None, 2) + ["", ""])[:3]
        if not stat.startswith("Z"):
            found[int(pid)] = args
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def case_quit_signals(ctx):
    """SIGTERM, SIGINT and SIGHUP close the app the way its close button does: one line
    says so, the exit code is 0, no process of its tree is left (the web engine's forked
    child, WebKit's web and network processes), and the preferences are saved."""
    ctx.set_flags("localhost.txt")
    ctx.serve("plain.html")
    prefs = os.path.join(ctx.home, ".config", "Application Support", "Tavri", "Preferences.json")
    music = os.path.join(ctx.home, "Music", "Tavri")
    for number, sender, group in QUIT_SIGNALS:
        name = signal.Signals(number).name
        if os.path.exists(prefs):
            os.remove(prefs)
        seen = len(ctx.site.reports_of("onDownloadDefaultPathSet"))
        app = ctx.start_app("%s-%s" % (name, "group" if group else "process"))
        app.find_window()
        ctx.site.wait_report("onDownloadDefaultPathSet", count=seen + 1)
        tree = session_processes(app.proc.pid)
        for part in ("--juce-gtkwebkitfork-child", "WebKitWebProcess", "WebKitNetworkProcess"):
            check(any(part in args for args in tree.values()),
                  "%s: no %s among the app's processes before the signal: %r" % (name, part, tree))

        # The app leads its own process group (and session), as a terminal's job does.
        if group:
            os.killpg(app.proc.pid, number)
        else:
            os.kill(app.proc.pid, number)
        try:
            code = app.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("%s (%s): the app still runs 15 s later; its processes: %r"
                                 % (name, sender, session_processes(app.proc.pid)))
        check(code == 0, "%s (%s): exit code %d" % (name, sender, code))
        try:
            wait_for(lambda: not any(alive(pid) for pid in tree), 10, "the app's processes to end")
        except Failure:
            left = {pid: args for pid, args in tree.items() if alive(pid)}
            raise Failure("%s (%s): processes left after the app exited: %r" % (name, sender, left))
        # A signal to the whole group may end the engine before the app has closed its view.
        lines = [line for line in app.lines() if not (group and line == ENGINE_GONE)]
        check(lines == ["Received %s: closing" % name], "%s: stdout %r" % (name, app.lines()))
        check(os.path.isfile(prefs), "%s: the preferences were not saved" % name)
        with open(prefs) as f:
            check(json.load(f) == {"path": music}, "%s: the preferences hold %r" % (name, open(prefs).read()))


def case_signal_during_fetch(ctx):
    """SIGTERM while an export waits for a slowly arriving source takes the close button's
    path: the export is cancelled, nothing of it stays, the app exits 0 within a few seconds."""
    app, music = app_waiting_on_a_fetch(ctx)
    started = time.monotonic()
    os.kill(app.proc.pid, signal.SIGTERM)
    try:
        code = app.proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure("the app still runs 10 s after SIGTERM during an export:\n" + app.stdout())
    check(code == 0, "exit code %d" % code)
    cancelled = CANCELLED_TAKES
    lines = app.lines()
    check("Received SIGTERM: closing" in lines and cancelled in lines
          and lines.index("Received SIGTERM: closing") < lines.index(cancelled),
          "expected the signal's line, then the cancelled export's (ended in %.1f s):\n%s"
          % (time.monotonic() - started, app.stdout()))
    assert_no_files(music)


def case_engine_died(ctx):
    """The web engine's process dies while the app runs: one line says so, the app stays
    idle (it no longer spins on the closed pipe), and the window still closes with 0."""
    ctx.set_flags("localhost.txt")
    ctx.serve("plain.html")
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("loaded")
    engine = [pid for pid, args in session_processes(app.proc.pid).items() if "--juce-gtkwebkitfork-child" in args]
    check(len(engine) == 1, "web engine processes: %r" % engine)
    os.kill(engine[0], signal.SIGKILL)
    app.wait_line(ENGINE_GONE, timeout=10)
    # A spinning reader keeps a core busy: the app's CPU time must stay nearly still.
    def cpu_seconds():
        with open("/proc/%d/stat" % app.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    before = cpu_seconds()
    time.sleep(2)
    used = cpu_seconds() - before
    check(used < 0.5, "the app used %.2f s of CPU in 2 s with its engine gone" % used)
    check(app.close(timeout=10) == 0, "exit code")


def case_killed_app(ctx):
    """An app that is killed outright (SIGKILL: nothing of it runs again) leaves no web
    engine behind: its forked child sees the pipe from the app close and ends, and
    WebKit's processes with it."""
    ctx.set_flags("localhost.txt")
    ctx.serve("plain.html")
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("loaded")
    tree = session_processes(app.proc.pid)
    check(any("--juce-gtkwebkitfork-child" in args for args in tree.values()),
          "no web engine process before the kill: %r" % tree)
    os.kill(app.proc.pid, signal.SIGKILL)
    app.proc.wait(timeout=10)
    try:
        wait_for(lambda: not any(alive(pid) for pid in tree), 10, "the engine's processes to end")
    except Failure:
        raise Failure("processes left 10 s after the app was killed: %r"
                      % {pid: args for pid, args in tree.items() if alive(pid)})


CASES = [
    ("quit_signals", case_quit_signals),
    ("signal_during_fetch", case_signal_during_fetch),
    ("engine_died", case_engine_died),
    ("killed_app", case_killed_app),
]
