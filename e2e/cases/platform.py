"""Cases about the web platform the page gets: windows opened by script, permissions,
files dropped from another application."""

import hashlib
import os
import random
import subprocess
import time
import wave

from harness import _page_shown, check, stop_process, wait_for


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


class VirtualMicrophone:
    """A PulseAudio server of the case's own whose default source records a null sink
    into which a 440 Hz tone plays: the app's engine records the tone from there."""

    def __init__(self, ctx):
        run = os.path.join(ctx.workdir, "pulse")
        os.makedirs(run)
        socket = os.path.join(run, "native")
        env = dict(os.environ, XDG_RUNTIME_DIR=run, HOME=run)
        self.log = open(os.path.join(ctx.workdir, "pulse.txt"), "wb")
        self.procs = [subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
             "-L", "module-null-sink sink_name=virtual",
             # Device lists leave monitors out: the recording side is a source of its own.
             "-L", "module-remap-source source_name=microphone master=virtual.monitor"],
            env=env, stdout=self.log, stderr=self.log, start_new_session=True)]
        ctx.helpers.append(self)
        self.server = "unix:" + socket
        pactl = ["pactl", "-s", self.server]
        wait_for(lambda: subprocess.run(pactl + ["set-default-source", "microphone"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0,
                 20, "the PulseAudio server")
        tone = subprocess.Popen(["sox", "-q", "-n", "-r", "48000", "-c", "1", "-b", "16", "-e", "signed",
                                 "-t", "raw", "-", "synth", "120", "sine", "440", "vol", "0.5"],
                                stdout=subprocess.PIPE, stderr=self.log, start_new_session=True)
        player = subprocess.Popen(["pacat", "-s", self.server, "--playback", "-d", "virtual", "--format=s16le",
                                   "--rate=48000", "--channels=1"], stdin=tone.stdout, env=env,
                                  stdout=self.log, stderr=self.log, start_new_session=True)
        tone.stdout.close()
        self.procs += [tone, player]
        ctx.extra_env["PULSE_SERVER"] = self.server

    def stop(self):
        for proc in reversed(self.procs):
            stop_process(proc)
        self.log.close()


def case_permissions(ctx):
    """The endpoint's top frame records a second from the (virtual) microphone; its requests for
    the location and notifications are denied; a frame of another origin inside it, and a top page
    of another origin, are denied the microphone. Each decision the app makes is a line."""
    VirtualMicrophone(ctx)
    ctx.set_flags("localhost.txt")
    ctx.serve("platform-mic.html")
    app = ctx.start_app()
    app.find_window()
    endpoint, foreign = [r["data"] for r in ctx.site.wait_report("permissions", timeout=60, count=2)]
    check(endpoint["endpoint"] and not foreign["endpoint"], "reports %r" % [endpoint, foreign])
    mic = endpoint["microphone"]
    check(mic["ok"], "the endpoint's page could not record: %r" % mic)
    check(mic["value"]["reads"] > 10 and mic["value"]["peak"] > 0.2,
          "the endpoint's page recorded no tone: %r" % mic["value"])
    check(endpoint["location"] == {"ok": False, "error": "code 1"}, "location: %r" % endpoint["location"])
    check(endpoint["notifications"] in ("denied", "absent"), "notifications: %r" % endpoint["notifications"])
    check(endpoint["frame"] == {"ok": False, "error": "NotAllowedError"},
          "a frame of another origin in the endpoint's page: %r" % endpoint["frame"])
    check(foreign["microphone"] == {"ok": False, "error": "NotAllowedError"},
          "the foreign page's microphone: %r" % foreign["microphone"])
    out = app.stdout()
    for line in ("Allowed the microphone to the page at http://localhost:5173/",
                 "Denied the location to the page at http://localhost:5173/",
                 "Denied the microphone to the page at http://127.0.0.2:5173/platform-mic.html"):
        check(line in app.lines(), "stdout lacks %r:\n%s" % (line, out))
    check(app.stdout().count("Allowed ") == 1, "more than the endpoint's microphone allowed:\n" + out)
    check(app.close() == 0, "exit code")


DRAG_SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                           "testing", "drag_source.py")


class DragSource:
    """testing/drag_source.py: a GTK 3 window at (x, y), 200 x 200, dragging the given files
    as text/uri-list (COPY), the way GTK applications offer files; it prints BEGIN, SENT
    (a target asked for the files), FAILED <why> (GTK's word that the drop failed) and END."""

    def __init__(self, ctx, x, y, paths):
        self.x, self.y = x, y
        self.path = os.path.join(ctx.workdir, "drag-source.txt")
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen([DRAG_SOURCE, str(x), str(y)] + paths, cwd=ctx.workdir, env=ctx.app_env(),
                                     stdout=self.out, stderr=subprocess.STDOUT, start_new_session=True)
        ctx.helpers.append(self)
        wait_for(lambda: "READY" in self.lines(), 20, "the drag source to start")
        wait_for(lambda: ctx.run(["xdotool", "search", "--onlyvisible", "--name", "^Tavri Drag Source$"],
                                 check_rc=False).strip(), 20, "the drag source's window")

    def lines(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()

    def drag_to(self, ctx, *points):
        """Presses in the source, carries the drag through the screen points in steps and lets
        go at the last; returns the lines the source printed for this drag."""
        before = len(self.lines())
        x, y = self.x + 100, self.y + 100
        ctx.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
        try:
            for px, py in points:
                for step in range(1, 7):
                    ctx.run(["xdotool", "mousemove", str(x + (px - x) * step // 6), str(y + (py - y) * step // 6)])
                    time.sleep(0.1)
                x, y = px, py
            for dx in (3, -3, 0):  # a few positions where it ends, as a hand gives
                ctx.run(["xdotool", "mousemove", str(x + dx), str(y)])
                time.sleep(0.2)
        finally:
            ctx.run(["xdotool", "mouseup", "1"])
        wait_for(lambda: any(line.startswith("END") for line in self.lines()[before:]), 20, "the drag to end")
        return self.lines()[before:]

    def stop(self):
        stop_process(self.proc)
        self.out.close()


def _make_wav(path, frames):
    """A 24-bit stereo WAV of noise, so every byte of it matters."""
    rng = random.Random(7)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(3)
        w.setframerate(48000)
        w.writeframes(bytes(rng.getrandbits(8) for _ in range(frames * 6)))
    with open(path, "rb") as f:
        return f.read()


def case_drop_files(ctx):
    """A WAV dragged from a GTK application onto the page: the page sees dragenter, dragover and
    drop, and its onFilesDropped gets the file as a File whose name, size and bytes (SHA-256) are
    the file's, also when its name holds characters a URI escapes; the source is told the drop
    succeeded. The same drag let go over the splash (the page still loading) or the navigation
    bar is refused: the source sees the drop fail, the page sees no drop, and the app says why. A page of another origin gets the drop's
    events but not the files (the bridge's trust rule), with a line."""
    ctx.set_flags("localhost.txt", "navbar.txt")
    ctx.serve("platform-drop.html", home_delay=10)  # the splash stays while the first drag runs
    name = "Take 2 #1 50% L\u00f6ve.wav"
    take = os.path.join(ctx.workdir, name)
    data = _make_wav(take, 200000)  # 1.2 MB: more than one piece on its way to the page
    app = ctx.start_app()
    app.find_window()
    x, y, w, h = app.geometry()
    source = DragSource(ctx, min(x + w + 20, 1380), 600, [take])

    lines = source.drag_to(ctx, (x + w // 2, y + h // 2))
    check("FAILED no-target" in lines and "SENT" not in lines, "the drop on the splash: the source printed %r" % lines)
    check(not ctx.site.reports_of("loaded"), "the page loaded before the drop on the splash")
    app.wait_line("Refused a drop outside the page (the page is not shown yet): only the page takes dropped files")
    ctx.site.wait_report("loaded", timeout=30)
    wait_for(lambda: _page_shown(ctx, app, top=50), 30, "the page below the bar")

    lines = source.drag_to(ctx, (x + w // 2, y + h // 2))
    check("SENT" in lines and not any(line.startswith("FAILED") for line in lines),
          "the drop on the page: the source printed %r" % lines)
    drop = ctx.site.wait_report("drop")[0]["data"]
    check(drop["dragenter"] >= 1 and drop["dragover"] >= 1, "the page's drag events: %r" % drop)
    dropped = ctx.site.wait_report("filesDropped", timeout=30)[0]["data"]
    check(dropped["files"] == [{"file": True, "name": name, "size": len(data), "type": "audio/wav",
                                "sha256": hashlib.sha256(data).hexdigest()}],
          "the page got %r" % dropped["files"])
    check(abs(dropped["x"] - drop["x"]) <= 4 and abs(dropped["y"] - drop["y"]) <= 4,
          "onFilesDropped at (%d, %d), the drop event at (%d, %d)" % (dropped["x"], dropped["y"], drop["x"], drop["y"]))
    app.wait_line("Handed 1 dropped file to the page")

    # Along the bar from the side, never over the page.
    lines = source.drag_to(ctx, (source.x + 100, y + 25), (x + w // 2, y + 25))
    check("FAILED no-target" in lines and "SENT" not in lines, "the drop on the bar: the source printed %r" % lines)
    app.wait_line("Refused a drop on the navigation bar: only the page takes dropped files")
    time.sleep(1)
    check(len(ctx.site.reports_of("drop")) == 1 and len(ctx.site.reports_of("filesDropped")) == 1,
          "the page saw a drop on the bar")

    app.click(w // 2, h // 2)
    foreign = ctx.site.wait_report("loaded", count=2)[1]
    check(foreign["page"].startswith("http://127.0.0.2:5173/"), "the second page is at %r" % foreign["page"])
    lines = source.drag_to(ctx, (x + w // 2, y + h // 2))
    check(not any(line.startswith("FAILED") for line in lines), "the drop on the foreign page: %r" % lines)
    check(ctx.site.wait_report("drop", count=2)[1]["page"] == foreign["page"], "the foreign page saw no drop")
    app.wait_line("Did not hand dropped files to the page at http://127.0.0.2:5173/platform-drop.html: "
                  "only pages from http://localhost:5173/ receive them")
    time.sleep(1)
    check(len(ctx.site.reports_of("filesDropped")) == 1, "the foreign page got the files")
    check(app.close() == 0, "exit code")


CASES = [
    ("window_open", case_window_open),
    ("permissions", case_permissions),
    ("drop_files", case_drop_files),
]
