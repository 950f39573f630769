"""Cases about the web platform the page gets: windows opened by script, permissions."""

import os
import subprocess
import time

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


CASES = [
    ("window_open", case_window_open),
    ("permissions", case_permissions),
]
