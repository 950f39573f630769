#!/usr/bin/env python3
"""End-to-end tests of the real tavri binary showing real pages.

One runner, one table of cases (CASES at the bottom). For every case it makes a
private HOME with the case's flag files, serves the test pages (and JUCE's own
frontend helper) on 127.0.0.1:5173 and 127.0.0.2:5173, starts the app on an
Xvfb display of its own, and asserts on what the pages report back (POST
/report), on the app's stdout, on files and on screenshots. Everything it
starts it stops again, with bounded waits; a watchdog ends a stuck case.

    run_e2e.py --binary build/app/tavri --juce-js <modules>/juce_gui_extra/native/javascript
               --artifacts build/e2e-artifacts [--list] [case ...]
"""

import argparse
import ctypes
import ctypes.util
import http.server
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
PORT = 5173
ENDPOINT = "http://localhost:%d/" % PORT
CASE_TIMEOUT_S = 150


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(predicate, timeout, what):
    """Polls predicate until it returns something truthy; fails after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.1)


def eventually(check_fn, timeout):
    """Runs check_fn until it stops raising Failure; after timeout seconds its last
    failure stands. For what the screen shows once a paint has come through."""
    end = time.monotonic() + timeout
    while True:
        try:
            return check_fn()
        except Failure:
            if time.monotonic() > end:
                raise
        time.sleep(0.2)


# --------------------------------------------------------------------------
# Test HTTP server

class Site:
    """What the servers serve and what the pages reported, shared by both origins."""

    def __init__(self, juce_js):
        self.juce_js = juce_js
        self.home = "plain.html"
        self.home_delay = 0.0
        self.lock = threading.Lock()
        self.reports = []
        self.requests = []
        self.commands = []    # handed to the commands page one at a time (GET /next)
        self.files = {}       # name -> bytes, served under /src/
        self.next_id = 0

    def add_report(self, report):
        with self.lock:
            self.reports.append(report)

    def reports_of(self, kind):
        with self.lock:
            return [r for r in self.reports if r.get("kind") == kind]

    def wait_report(self, kind, timeout=30, count=1):
        return wait_for(lambda: (lambda r: r if len(r) >= count else None)(self.reports_of(kind)),
                        timeout, "%d page report(s) %r" % (count, kind))


def make_handler(site):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send_body(self, status, body, content_type):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            with site.lock:
                site.requests.append("%s%s" % (self.headers.get("Host"), self.path))
            name = url.path.lstrip("/")
            delay = urllib.parse.parse_qs(url.query).get("delay")
            if delay:
                time.sleep(min(float(delay[0]), 10.0))
            if name == "next":
                with site.lock:
                    command = site.commands.pop(0) if site.commands else None
                if command is None:
                    self.send_body(204, b"", "text/plain")
                else:
                    self.send_body(200, json.dumps(command).encode(), "application/json")
                return
            if name.startswith("src/"):
                with site.lock:
                    body = site.files.get(name[4:])
                if body is None:
                    self.send_body(404, b"not found", "text/plain")
                else:
                    self.send_body(200, body, "audio/wav")
                return
            if name == "":
                if site.home_delay:
                    time.sleep(site.home_delay)
                path = os.path.join(PAGES, site.home)
            elif name in ("index.js", "check_native_interop.js"):
                path = os.path.join(site.juce_js, name)
            else:
                path = os.path.join(PAGES, os.path.basename(name))
            if not os.path.isfile(path):
                self.send_body(404, b"not found", "text/plain")
                return
            with open(path, "rb") as f:
                body = f.read()
            kind = "text/javascript" if path.endswith(".js") else "text/html; charset=utf-8"
            self.send_body(200, body, kind)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            try:
                site.add_report(json.loads(body.decode("utf-8")))
            except ValueError:
                site.add_report({"kind": "unparsable", "data": body.decode("utf-8", "replace")})
            self.send_body(204, b"", "text/plain")

    return Handler


class Servers:
    """The endpoint's server on 127.0.0.1 and a second origin on 127.0.0.2."""

    def __init__(self, site):
        self.servers = []
        handler = make_handler(site)
        for host in ("127.0.0.1", "127.0.0.2"):
            # Another run on this machine may hold the port for a while.
            server = wait_for(lambda: self._try_bind(host, handler), 90, "port %s:%d" % (host, PORT))
            thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
            thread.start()
            self.servers.append(server)

    @staticmethod
    def _try_bind(host, handler):
        try:
            server = http.server.ThreadingHTTPServer((host, PORT), handler)
            server.daemon_threads = True
            return server
        except OSError:
            return None

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


# --------------------------------------------------------------------------
# X display

class X11:
    """The few Xlib calls the harness needs: atoms and a real close request."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        pass

    Event._fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        check(self.dpy, "cannot open display %s" % display)
        # Without a window manager nobody has interned these yet, and JUCE only
        # looks them up when it starts.
        self.wm_protocols = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.wm_delete = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        self.lib.XSync(self.dpy, 0)

    def request_close(self, window):
        event = X11.Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.wm_protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.wm_delete
        event.xclient.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.dpy)

    def close(self):
        self.lib.XCloseDisplay(self.dpy)


class Display:
    """An Xvfb of our own (or the DISPLAY we were given)."""

    def __init__(self, width=1600, height=1000):
        self.proc = None
        # Our own display by default: screenshots must not see other tests' windows.
        if os.environ.get("TAVRI_E2E_USE_DISPLAY") and os.environ.get("DISPLAY"):
            self.name = os.environ["DISPLAY"]
        else:
            read_fd, write_fd = os.pipe()
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height),
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_fd)
            number = b""
            end = time.monotonic() + 20
            while not number.endswith(b"\n") and time.monotonic() < end:
                chunk = os.read(read_fd, 16)
                if not chunk:
                    break
                number += chunk
            os.close(read_fd)
            check(number.strip().isdigit(), "Xvfb did not report a display number")
            self.name = ":" + number.strip().decode()
        self.x11 = X11(self.name)

    def close(self):
        self.x11.close()
        if self.proc is not None:
            stop_process(self.proc, group=False)


def stop_process(proc, group=True, grace=5):
    """Terminates a process we started (its whole session if group), bounded."""
    if proc.poll() is None:
        try:
            if group:
                os.killpg(proc.pid, signal.SIGTERM)
            else:
                proc.terminate()
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
    if group:
        # The web view's helper processes live in the same session.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    if proc.poll() is None:
        proc.kill()
        proc.wait(timeout=grace)


# --------------------------------------------------------------------------
# One case's world

class App:
    """One running tavri process with its stdout captured to a file."""

    def __init__(self, ctx, label):
        self.ctx = ctx
        self.stdout_path = os.path.join(ctx.workdir, "stdout-%s.txt" % label)
        self.stderr_path = os.path.join(ctx.workdir, "stderr-%s.txt" % label)
        self.stdout_file = open(self.stdout_path, "wb")
        self.stderr_file = open(self.stderr_path, "wb")
        # stdout holds only the app's own lines; GTK and WebKit talk on stderr.
        self.proc = subprocess.Popen([ctx.binary], cwd=ctx.workdir, env=ctx.app_env(),
                                     stdout=self.stdout_file, stderr=self.stderr_file,
                                     start_new_session=True)
        self.window = None

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def lines(self):
        return self.stdout().splitlines()

    def wait_line(self, line, timeout=20):
        return wait_for(lambda: line in self.lines(), timeout, "stdout line %r" % line)

    def find_window(self, timeout=30):
        """The app's top-level window, found by its _NET_WM_PID."""
        def search():
            out = self.ctx.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)], check_rc=False)
            ids = [int(w) for w in out.split()]
            for w in ids:
                if self.ctx.run(["xdotool", "getwindowname", str(w)], check_rc=False).strip() == "Tavri":
                    return w
            return None
        self.window = wait_for(search, timeout, "a mapped window titled Tavri")
        return self.window

    def geometry(self):
        out = self.ctx.run(["xwininfo", "-id", str(self.window)])
        fields = {}
        for line in out.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                fields[key.strip()] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def click(self, x, y):
        """A real press and release at window-relative (x, y)."""
        self.ctx.run(["xdotool", "mousemove", "--window", str(self.window), str(x), str(y),
                      "click", "1"])

    def close(self, timeout=20):
        """Sends a real close request and returns the exit code."""
        if self.window is None:
            self.find_window()
        self.ctx.display.x11.request_close(self.window)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            tree = subprocess.run(["ps", "-o", "pid,stat,wchan:20,args", "--sid", str(self.proc.pid)],
                                  stdout=subprocess.PIPE, timeout=10).stdout.decode(errors="replace")
            raise Failure("the app did not exit within %d s of the close request; its processes:\n%s"
                          % (timeout, tree))

    def stop(self):
        stop_process(self.proc)
        self.stdout_file.close()
        self.stderr_file.close()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


class Image:
    """A screenshot as RGB rows (from a binary PPM)."""

    def __init__(self, ppm):
        parts = []
        pos = 0
        while len(parts) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos)
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            parts.append(ppm[pos:end])
            pos = end
        check(parts[0] == b"P6" and parts[3] == b"255", "unexpected screenshot format")
        self.width, self.height = int(parts[1]), int(parts[2])
        self.data = ppm[pos + 1:]

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def colours(self, x0, y0, w, h, step=7):
        return {self.pixel(x, y) for y in range(y0, y0 + h, step) for x in range(x0, x0 + w, step)}


class Context:
    def __init__(self, args, display, name):
        self.binary = args.binary
        self.display = display
        self.artifacts = args.artifacts
        self.name = name
        self.workdir = tempfile.mkdtemp(prefix="tavri-e2e-%s-" % name)
        self.home = os.path.join(self.workdir, "home")
        self.flags = os.path.join(self.home, "Desktop", "TavriDev")
        os.makedirs(self.flags)
        self.opened_log = os.path.join(self.workdir, "opened.txt")
        self.stub_bin = os.path.join(self.workdir, "bin")
        os.makedirs(self.stub_bin)
        # Records what the app hands to the system's URL handler.
        stub = os.path.join(self.stub_bin, "xdg-open")
        with open(stub, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.opened_log)
        os.chmod(stub, 0o755)
        self.site = Site(args.juce_js)
        self.servers = None
        self.apps = []
        self.helpers = []
        self.extra_env = {}
        self.drop_target = args.drop_target

    def set_flags(self, *names):
        for existing in os.listdir(self.flags):
            os.remove(os.path.join(self.flags, existing))
        for name in names:
            open(os.path.join(self.flags, name), "w").close()

    def serve(self, home="plain.html", home_delay=0.0):
        self.site.home = home
        self.site.home_delay = home_delay
        if self.servers is None:
            self.servers = Servers(self.site)

    def app_env(self):
        env = dict(os.environ)
        env.update({"HOME": self.home, "DISPLAY": self.display.name,
                    "PATH": self.stub_bin + os.pathsep + env.get("PATH", ""),
                    "NO_AT_BRIDGE": "1"})
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            env.pop(key, None)
        env.update(self.extra_env)
        return env

    def start_app(self, label="app"):
        app = App(self, label)
        self.apps.append(app)
        return app

    def run(self, argv, check_rc=True, timeout=20):
        env = dict(os.environ, DISPLAY=self.display.name)
        result = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        if check_rc and result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    def screenshot(self, label):
        """Saves the whole screen as <artifacts>/<case>-<label>.png and returns it."""
        os.makedirs(self.artifacts, exist_ok=True)
        png = os.path.join(self.artifacts, "%s-%s.png" % (self.name, label))
        self.run(["import", "-display", self.display.name, "-window", "root", png])
        converter = shutil.which("convert-im6.q16") or "convert"
        ppm = subprocess.run([converter, png, "ppm:-"], stdout=subprocess.PIPE, timeout=20, check=True).stdout
        return Image(ppm)

    def close(self):
        for helper in self.helpers:
            helper.stop()
        for app in self.apps:
            app.stop()
        if self.servers is not None:
            self.servers.close()
        shutil.rmtree(self.workdir, ignore_errors=True)


# --------------------------------------------------------------------------
# Checks shared by several cases

BACKGROUND = (0x0e, 0x0e, 0x11)
PAGE_GREEN = (0x00, 0xc0, 0x40)


def content_image(ctx, app, label):
    """Screenshot cropped (by offset) to the app's window: returns (image, x, y, w, h)."""
    image = ctx.screenshot(label)
    x, y, w, h = app.geometry()
    return image, x, y, w, h


def assert_splash(ctx, app, label):
    image, x, y, w, h = content_image(ctx, app, label)
    # Dark frame around a 1000 x 600 splash centred in the window.
    for px, py in ((x + 50, y + 50), (x + w - 50, y + h - 50), (x + 50, y + h // 2), (x + w // 2, y + 50)):
        check(image.pixel(px, py) == BACKGROUND, "expected the dark background at (%d, %d), got %s"
              % (px - x, py - y, image.pixel(px, py)))
    splash = image.colours(x + w // 2 - 500, y + h // 2 - 300, 1000, 600)
    check(len(splash) > 20, "the splash area looks blank (%d colours)" % len(splash))
    check(PAGE_GREEN not in image.colours(x, y, w, h), "the page shows through during the splash")


def assert_page_fills(ctx, app, label, top=0):
    image, x, y, w, h = content_image(ctx, app, label)
    page = image.colours(x, y + top, w, h - top, step=23)
    check(page == {PAGE_GREEN}, "expected only the page's green below y=%d, got %d colours, e.g. %s"
          % (top, len(page), sorted(page)[:4]))
    return image, x, y, w, h


# --------------------------------------------------------------------------
# Audio: sources the test makes, files it reads back, renders it predicts

STEP_24 = 1.0 / 8388608


class Source:
    """A WAV source: its bytes as served, and the samples a reader decodes from them."""

    def __init__(self, channels, frames, encoding, seed, rate=48000):
        self.channels = channels
        self.frames = frames
        self.encoding = encoding
        self.rate = rate
        # Deterministic noise well below full scale, so mixes never clip.
        state = seed * 7919 + 17
        self.samples = [[0.0] * frames for _ in range(channels)]
        raw = []
        for i in range(frames):
            for ch in range(channels):
                state = (state * 1103515245 + 12345) % (1 << 31)
                value = (state / float(1 << 31) - 0.5) * 0.5
                if encoding == "pcm16":
                    q = int(round(value * 32767))
                    raw.append(struct.pack("<h", q))
                    self.samples[ch][i] = q / 32768.0
                elif encoding == "pcm24":
                    q = int(round(value * 8388607))
                    raw.append(struct.pack("<i", q)[:3])
                    self.samples[ch][i] = q / 8388608.0
                else:
                    packed = struct.pack("<f", value)
                    raw.append(packed)
                    self.samples[ch][i] = struct.unpack("<f", packed)[0]
        self.bytes = wav_bytes(channels, rate, encoding, b"".join(raw))


def wav_bytes(channels, rate, encoding, data):
    bits = {"pcm16": 16, "pcm24": 24, "float32": 32}[encoding]
    tag = 3 if encoding == "float32" else 1
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def read_wav(path):
    """(format tag, channels, rate, bits, per-channel samples) of a PCM or float WAV file."""
    with open(path, "rb") as f:
        blob = f.read()
    check(blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", "%s is not a RIFF WAVE file" % path)
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        chunk, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = body
        elif chunk == b"data":
            data = body
        pos += 8 + size + (size & 1)
    check(fmt is not None and data is not None, "%s lacks a fmt or data chunk" % path)
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == 0xFFFE:
        tag = struct.unpack("<H", fmt[24:26])[0]
    width = bits // 8
    frames = len(data) // (width * channels)
    samples = [[0.0] * frames for _ in range(channels)]
    for i in range(frames):
        for ch in range(channels):
            at = (i * channels + ch) * width
            if tag == 1 and bits == 24:
                samples[ch][i] = int.from_bytes(data[at:at + 3], "little", signed=True) / 8388608.0
            elif tag == 1 and bits == 16:
                samples[ch][i] = struct.unpack("<h", data[at:at + 2])[0] / 32768.0
            else:
                samples[ch][i] = struct.unpack("<f", data[at:at + 4])[0]
    return tag, channels, rate, bits, samples


def add_region(out, source, region, volume):
    """Adds volume times the region's slice of the source into out, as the project JSON describes it."""
    length, start, offset = region["length"], region["start_time"], region["offset"]
    if source is None or length <= 0:
        return
    for ch in range(min(len(out), source.channels)):
        src = source.samples[ch]
        dst = out[ch]
        for i in range(max(0, -start), min(length, len(dst) - start)):
            at = offset + i
            if 0 <= at < source.frames:
                dst[start + i] += volume * src[at]


def expected_track(project, track_id, sources):
    out = [[0.0] * project["project"]["length"] for _ in range(2)]
    track = project["tracks"][track_id]
    for region in track["regions"]:
        add_region(out, sources.get(region["source"]), region, track["volume"])
    return out


def expected_mix(project, sources):
    out = [[0.0] * project["project"]["length"] for _ in range(2)]
    for track_id in project["tracks"]:
        for ch, samples in enumerate(expected_track(project, track_id, sources)):
            out[ch] = [a + b for a, b in zip(out[ch], samples)]
    return out


def assert_audio(path, expected, rate, what):
    """A 24-bit PCM file holding exactly the expected samples, within 24-bit quantisation."""
    tag, channels, file_rate, bits, samples = read_wav(path)
    check((tag, bits, file_rate) == (1, 24, rate), "%s: format %d, %d bits, %d Hz; expected 24-bit PCM at %d Hz"
          % (what, tag, bits, file_rate, rate))
    check(channels == len(expected), "%s: %d channels, expected %d" % (what, channels, len(expected)))
    check(len(samples[0]) == len(expected[0]), "%s: %d frames, expected %d" % (what, len(samples[0]), len(expected[0])))
    worst = 0.0
    for ch in range(channels):
        for i, (got, want) in enumerate(zip(samples[ch], expected[ch])):
            error = abs(got - want)
            if error > worst:
                worst, where = error, (ch, i, got, want)
    check(worst <= 2 * STEP_24, "%s: channel %d frame %d is %.9f, expected %.9f" % ((what,) + where) if worst else what)
    # Silence where the project says silence, sound where it says sound.
    check(any(abs(v) > 0.01 for ch in expected for v in ch) == any(abs(v) > 0.01 for ch in samples for v in ch),
          "%s: sound and silence differ from the prediction" % what)


def track_file_name(project, track):
    name = "%s_Track_%d" % (project["project"]["name"], track["trackOrder"] + 1)
    for part in (track["musicianName"], track["instrument"]):
        if part:
            name += "_" + part
    return name


# --------------------------------------------------------------------------
# Driving the commands page

def send(ctx, command, payload=None, no_payload=False, on_mouse_down=False, timeout=90):
    """Hands one command to the commands page; waits for its reply unless it waits for a mouse-down.
    Returns the reply report (with the page's sequence number n)."""
    with ctx.site.lock:
        ctx.site.next_id += 1
        cid = ctx.site.next_id
        ctx.site.commands.append({"id": cid, "command": command, "payload": payload,
                                  "noPayload": no_payload, "onMouseDown": on_mouse_down})
    if on_mouse_down:
        wait_for(lambda: [r for r in ctx.site.reports_of("armed") if r["data"]["id"] == cid], 20,
                 "the page to arm %s" % command)
        return cid
    return wait_reply(ctx, cid, timeout)


def wait_reply(ctx, cid, timeout=90):
    return wait_for(lambda: next((r for r in ctx.site.reports_of("reply") if r["data"]["id"] == cid), None),
                    timeout, "the reply to command %d" % cid)


def page_calls(ctx, after, before):
    """The page-function calls the page saw between two of its sequence numbers, in its order."""
    with ctx.site.lock:
        calls = [r for r in ctx.site.reports if r.get("kind") in ("onFilePrepared", "onExportProgress")
                 and after < r["n"] < before]
    return sorted(calls, key=lambda r: r["n"])


def prepare(ctx, payload, expect_files, last_n):
    """One prepareFile: progress after each file, then the report, then the reply; returns (paths, report, n)."""
    reply = send(ctx, "prepareFile", payload)
    check(reply["data"]["value"] is None, "prepareFile %s replied %r" % (payload["type"], reply["data"]["value"]))
    # The page functions were evaluated before the reply resolved; their posts may still be on the way.
    wanted = len(expect_files) + 1
    calls = wait_for(lambda: (lambda c: c if len(c) >= wanted else None)(page_calls(ctx, last_n, reply["n"])),
                     10, "%d page calls before the reply to prepareFile %s" % (wanted, payload["type"]))
    check(len(calls) == wanted, "prepareFile %s: page calls %r" % (payload["type"], [c["kind"] for c in calls]))
    report_id = payload.get("id", "") if payload["type"] == "track" else ""
    paths = []
    for done, (call, name) in enumerate(zip(calls, expect_files), start=1):
        data = call["data"]
        check(call["kind"] == "onExportProgress", "call %d of prepareFile %s is %s" % (done, payload["type"], call["kind"]))
        check({k: data.get(k) for k in ("type", "id", "done", "total")}
              == {"type": payload["type"], "id": report_id, "done": done, "total": len(expect_files)},
              "onExportProgress got %r" % data)
        check(os.path.basename(data["file"]) == name, "progress %d names %r, expected %r" % (done, data["file"], name))
        paths.append(data["file"])
    report = calls[-1]
    check(report["kind"] == "onFilePrepared", "the last call before the reply is %s" % report["kind"])
    return paths, report["data"], reply["n"]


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


def _page_shown(ctx, app, top=0):
    image = ctx.screenshot("probe")
    x, y, w, h = app.geometry()
    return image.pixel(x + w // 2, y + h // 2) == PAGE_GREEN and image.pixel(x + 5, y + top + 5) == PAGE_GREEN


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


def expect_lines(app, expected, what):
    """The expected lines appear in stdout as one consecutive block."""
    lines = app.lines()
    n = len(expected)
    for i in range(len(lines) - n + 1):
        if lines[i:i + n] == expected:
            return
    raise Failure("%s: stdout lacks the lines %r; it was:\n%s" % (what, expected, "\n".join(lines)))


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


BUTTONS = {"back": 10, "forward": 50, "refresh": 90, "home": 130}


def assert_button_drawn(ctx, app, name):
    """The bar's button is on screen: drawn inside, the bar's background just beside it
    (a window not painted yet is all one colour)."""
    image, x, y, w, h = content_image(ctx, app, "bar")
    bx = BUTTONS[name]
    inside = image.colours(x + bx, y + 10, 30, 30, step=2)
    check(inside - {BACKGROUND} and image.pixel(x + bx - 1, y + 25) == BACKGROUND,
          "button %s is not drawn" % name)


def case_navbar(ctx):
    """Bar layout; refresh is a second home load (no second onHomeLoad); home rebuilds
    everything (splash again, flags read again)."""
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
    check(len(ctx.site.reports_of("onDownloadDefaultPathSet")) == 1, "a second home load ran onHomeLoad again")

    # Home: a new main component, which reads the flags again and starts with the splash.
    ctx.set_flags("localhost.txt")
    ctx.site.home_delay = 8.0
    app.click(BUTTONS["home"] + 15, 25)
    eventually(lambda: assert_splash(ctx, app, "rebuilt-splash"), 4)
    ctx.site.wait_report("onDownloadDefaultPathSet", count=2)
    wait_for(lambda: _page_shown(ctx, app), 30, "the rebuilt page")
    assert_page_fills(ctx, app, "rebuilt-without-bar")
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


def case_origin_first_load(ctx):
    """The endpoint's page may query while its first load is still going on."""
    ctx.set_flags("localhost.txt")
    ctx.serve("early.html")
    app = ctx.start_app()
    early = ctx.site.wait_report("early")[0]["data"]
    check(early["readyState"] != "complete", "the query was not early: %r" % early)
    check(early["result"] == {"state": "resolved", "value": {"vendor": "Tavri"}}, "the early query got %r" % early)
    check(app.close() == 0, "exit code")

SRC = "http://127.0.0.1:%d/src/" % PORT


def export_world(ctx):
    """Sources served by the runner (mono/stereo, 16/24-bit and float), the cache's source
    list and a project that reaches every corner of the render rules."""
    sources = {
        "m16": Source(1, 4000, "pcm16", 1),
        "s24": Source(2, 5000, "pcm24", 2),
        "f32": Source(2, 3000, "float32", 3),
        "takeonly": Source(2, 2500, "pcm24", 4),
        "other": Source(2, 5000, "pcm16", 5),
    }
    for name, source in sources.items():
        ctx.site.files[name + ".wav"] = source.bytes
    cache_list = {sid: {"url": SRC + sid + ".wav"} for sid in ("m16", "s24", "f32")}
    cache_list["gone"] = {"url": SRC + "gone.wav"}  # 404: left out of the cache
    project = {
        "project": {"name": "Song", "sample_rate": 48000, "length": 6000},
        "tracks": {
            "a": {"name": "Lead", "volume": 0.8, "trackOrder": 1, "musicianName": "Ann", "instrument": "Vox",
                  "regions": [{"source": "m16", "start_time": 100, "length": 3000, "offset": 500, "name": "r1"},
                              # past the project's end, and starting with silence
                              {"source": "f32", "start_time": 4000, "length": 2500, "offset": -200, "name": "r2"}]},
            "b": {"name": "Bass", "volume": 0.5, "trackOrder": 0, "musicianName": "", "instrument": "Bass",
                  "regions": [{"source": "s24", "start_time": 0, "length": 0, "offset": 0, "name": "empty"},
                              # runs out of source 600 samples before its end
                              {"source": "s24", "start_time": 50, "length": 5500, "offset": 100, "name": "r3"}]},
            "c": {"name": "Pad", "volume": 1.0, "trackOrder": 2, "musicianName": "Cy", "instrument": "",
                  "regions": [{"source": "gone", "start_time": 0, "length": 1000, "offset": 0, "name": "r4"},
                              {"source": "takeonly", "start_time": 1000, "length": 2000, "offset": 0, "name": "r5"}]},
        },
        # Fetched by every command that carries the project: "takeonly" is only here, and
        # this "s24" (another file) loses to the cache's "s24" when takes are rendered.
        "sources": {"takeonly": {"url": SRC + "takeonly.wav"}, "s24": {"url": SRC + "other.wav"}},
    }
    return sources, cache_list, project


def case_exports(ctx):
    """exportProject, then prepareFile of every type: file names, folder, numbering on a
    repeat, the audio against an independent render, progress and report order; a prepare
    before the cache is filled renders silence; exportRegion skips a zero-length first region."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    sources, cache_list, project = export_world(ctx)
    app = ctx.start_app()
    ctx.site.wait_report("loaded")
    folder = os.path.join(ctx.home, "Music", "Tavri", "Song")
    rate = 48000
    last = 0

    def exported(payload, names, label):
        nonlocal last
        paths, report, last = prepare(ctx, payload, names, last)
        check(report == {"type": payload["type"], "id": payload.get("id", "") if payload["type"] == "track" else "",
                         "status": "ready"}, "%s: onFilePrepared got %r" % (label, report))
        check([os.path.dirname(p) for p in paths] == [folder] * len(names), "%s: written to %r" % (label, paths))
        return paths

    # Before any exportProject: the cache is empty, so the mix is silent (and still written).
    mix_payload = {"type": "mix", "format": "mp3", "exportData": project}
    [silent] = exported(mix_payload, ["Song_Mix.wav"], "mix before the cache")
    assert_audio(silent, [[0.0] * 6000] * 2, rate, "mix before the cache")

    check(send(ctx, "exportProject", {"sources": cache_list})["data"]["value"] is None, "exportProject reply")
    check(app.lines()[-1].startswith("Source gone from %sgone.wav not used" % SRC),
          "no line about the source that failed:\n" + app.stdout())
    cached = {sid: sources[sid] for sid in ("m16", "s24", "f32")}

    [mix] = exported(mix_payload, ["Song_Mix (1).wav"], "mix")
    assert_audio(mix, expected_mix(project, cached), rate, "mix")
    [again] = exported(mix_payload, ["Song_Mix (2).wav"], "mix again")
    assert_audio(again, expected_mix(project, cached), rate, "mix again")

    order = ["a", "b", "c"]  # track ids in order
    full = [track_file_name(project, project["tracks"][t]) + "_Full.wav" for t in order]
    check(full == ["Song_Track_2_Ann_Vox_Full.wav", "Song_Track_1_Bass_Full.wav", "Song_Track_3_Cy_Full.wav"],
          "the test's own names: %r" % full)
    stems = exported({"type": "musicians", "format": "wav", "exportData": project}, full, "musicians")
    for path, tid in zip(stems, order):
        assert_audio(path, expected_track(project, tid, cached), rate, "stem " + tid)

    take_names = [track_file_name(project, project["tracks"][t]) + "_" + project["tracks"][t]["name"] + ".wav"
                  for t in order]
    takes = exported({"type": "takes", "format": "wav", "exportData": project}, take_names, "takes")
    # Takes render from the project's own sources with the cache laid over them.
    merged = dict(cached, takeonly=sources["takeonly"])
    for path, tid in zip(takes, order):
        assert_audio(path, expected_track(project, tid, merged), rate, "take " + tid)

    [track] = exported({"type": "track", "id": "b", "format": "wav", "exportData": project},
                       ["Song_Track_1_Bass_Full (1).wav"], "track b")
    assert_audio(track, expected_track(project, "b", cached), rate, "track b")

    # Nothing written: the report says so in plain words.
    paths, report, last = prepare(ctx, {"type": "track", "id": "zz", "format": "wav", "exportData": project}, [], last)
    check(report == {"type": "track", "id": "zz", "status": "failed", "error": 'The project has no track "zz"'},
          "unknown track: onFilePrepared got %r" % report)

    # exportRegion: the cached audio under the region id, cut by the track's first region of
    # positive length (the zero-length one is skipped); no volume, the source's channels.
    reply = send(ctx, "exportRegion", {"exportData": project, "regionId": "s24", "trackId": "b"})
    check(reply["data"]["value"] is None, "exportRegion replied %r" % reply["data"]["value"])
    region_file = os.path.join(folder, "Song_Track_1_Bass_Bass (1).wav")
    check(os.path.isfile(region_file), "no region file; the folder holds %r" % sorted(os.listdir(folder)))
    cut = project["tracks"]["b"]["regions"][1]
    want = [[src[cut["offset"] + i] if cut["offset"] + i < 5000 else 0.0 for i in range(cut["length"])]
            for src in sources["s24"].samples]
    assert_audio(region_file, want, rate, "region")
    check(not page_calls(ctx, last, reply["n"]), "exportRegion called page functions")

    expected_files = {"Song_Mix.wav", "Song_Mix (1).wav", "Song_Mix (2).wav", "Song_Track_1_Bass_Full (1).wav",
                      "Song_Track_1_Bass_Bass (1).wav"} | set(full) | set(take_names)
    check(set(os.listdir(folder)) == expected_files, "the export folder holds %r" % sorted(os.listdir(folder)))
    check(app.close() == 0, "exit code")


class DropTarget:
    """The tavri_drop_target window at (0, 0), 300 x 300: prints each dropped path, then DROP_END."""

    def __init__(self, ctx):
        self.ctx = ctx
        self.path = os.path.join(ctx.workdir, "drops.txt")
        self.out = open(self.path, "wb")
        env = dict(ctx.app_env())
        self.proc = subprocess.Popen([ctx.drop_target], cwd=ctx.workdir, env=env, stdout=self.out,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        ctx.helpers.append(self)
        wait_for(lambda: "READY" in self.lines(), 20, "the drop target to start")
        wait_for(lambda: ctx.run(["xdotool", "search", "--onlyvisible", "--name", "^Tavri Drop Target$"],
                                 check_rc=False).strip(), 20, "the drop target's window")

    def lines(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()

    def drops(self):
        """Every drop so far, as lists of paths."""
        result, current = [], []
        for line in self.lines()[1:]:
            if line == "DROP_END":
                result.append(current)
                current = []
            else:
                current.append(line)
        return result

    def stop(self):
        stop_process(self.proc)
        self.out.close()


def drag_out(ctx, app, target, command, payload):
    """Presses the mouse button on the page, whose mouse-down sends the command; carries the
    drag it starts to the drop target and releases there. Returns the paths dropped there
    (None if nothing arrived)."""
    before = len(target.drops())
    x, y, w, h = app.geometry()
    cid = send(ctx, command, payload, on_mouse_down=True)
    ctx.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "mousedown", "1"])
    try:
        wait_reply(ctx, cid, timeout=30)
        time.sleep(0.5)  # the drag starts in a task posted before the reply; let it run
        for px, py in ((x + w // 2 - 50, y + h // 2 - 50), (400, 300), (200, 200), (150, 150), (140, 140)):
            ctx.run(["xdotool", "mousemove", str(px), str(py)])
            time.sleep(0.15)
    finally:
        ctx.run(["xdotool", "mouseup", "1"])
    try:
        wait_for(lambda: len(target.drops()) > before, 10, "a drop")
    except Failure:
        return None
    return target.drops()[before]


def case_drag(ctx):
    """A mouse-down on the page sends "exportFile" (or "exportRegion"), which starts a system
    drag of exactly the recorded paths, in order; another application's window receives them
    on the drop. Also the key rule of exportFile."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    sources, cache_list, project = export_world(ctx)
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("loaded")
    target = DropTarget(ctx)
    send(ctx, "exportProject", {"sources": cache_list})
    last = 0
    stems, _, last = prepare(ctx, {"type": "musicians", "format": "wav", "exportData": project},
                             [track_file_name(project, project["tracks"][t]) + "_Full.wav" for t in "abc"], last)
    [track_b], _, last = prepare(ctx, {"type": "track", "id": "b", "format": "wav", "exportData": project},
                                 ["Song_Track_1_Bass_Full (1).wav"], last)
    # "Mix" is not "mix": it renders the mix under its own key, and exportFile finds it by the id.
    [odd_mix], _, last = prepare(ctx, {"type": "Mix", "format": "wav", "exportData": project}, ["Song_Mix.wav"], last)

    region = os.path.join(os.path.dirname(track_b), "Song_Track_1_Bass_Bass.wav")
    cases = [
        ("musicians, any id", "exportFile", {"type": "musicians", "id": "whatever"}, stems),
        ("track by its id", "exportFile", {"type": "track", "id": "b"}, [track_b]),
        ("\"Mix\" goes by its id", "exportFile", {"type": "Mix", "id": "b"}, [track_b]),
        ("a region, written and dragged at once", "exportRegion",
         {"exportData": project, "regionId": "s24", "trackId": "b"}, [region]),
    ]
    for label, command, payload, want in cases:
        got = drag_out(ctx, app, target, command, payload)
        check(got == want, "%s: the drop target received %r, expected %r" % (label, got, want))
    check(not any("drag:" in line for line in app.lines()), "a drag did not start:\n" + app.stdout())
    # An export that wrote nothing has nothing to drag, and says so.
    seen = len(app.lines())
    check(send(ctx, "exportFile", {"type": "track", "id": "zz"})["data"]["value"] is None, "exportFile of nothing")
    check(app.lines()[seen:] == ["exportFile", 'Nothing to drag for "zz": no file of that export is on disk'],
          "exportFile of nothing printed %r" % app.lines()[seen:])
    check(app.close() == 0, "exit code")


def small_project(**header):
    project = {"project": {"name": "Small", "sample_rate": 48000, "length": 480},
               "tracks": {"t": {"name": "T", "volume": 1, "trackOrder": 0, "musicianName": "", "instrument": "",
                                "regions": [{"source": "s", "start_time": 0, "length": 100, "offset": 0, "name": "r"}]}}}
    project["project"].update(header)
    return project


def with_region(**changes):
    project = small_project()
    project["tracks"]["t"]["regions"][0].update(changes)
    return project


BAD_PAYLOADS = [
    # (label, command, payload, the diagnostic after 'Command "<command>" failed: ')
    ("no payload", "prepareFile", None, "the payload must be an object, not null"),
    ("payload is an array", "prepareFile", [1, 2], "the payload must be an object, not array"),
    ("type missing", "prepareFile", {"exportData": small_project(), "format": "wav"}, 'the payload has no "type"'),
    ("type a number", "prepareFile", {"type": 5, "exportData": small_project(), "format": "wav"},
     '"type" must be a string, not number'),
    ("format missing", "prepareFile", {"type": "mix", "exportData": small_project()}, 'the payload has no "format"'),
    ("track without id", "prepareFile", {"type": "track", "exportData": small_project(), "format": "wav"},
     'the payload has no "id"'),
    ("exportData a string", "prepareFile", {"type": "mix", "exportData": "{}", "format": "wav"},
     '"exportData" must be an object, not string'),
    ("project without a sample rate", "prepareFile",
     {"type": "mix", "exportData": {"project": {"name": "X", "length": 10}, "tracks": {}}, "format": "wav"},
     "\"exportData\" is not a usable project: [json.exception.out_of_range.403] key 'sample_rate' not found"),
    ("region length a string", "prepareFile", {"type": "mix", "exportData": with_region(length="100"), "format": "wav"},
     '"exportData" is not a usable project: [json.exception.type_error.302]'),
    ("huge project length", "prepareFile", {"type": "mix", "exportData": small_project(length=2 ** 31 - 1), "format": "wav"},
     "The project length of 2147483647 samples is beyond the limit"),
    ("huge region length", "exportRegion", {"exportData": with_region(length=2 ** 31 - 1), "regionId": "s", "trackId": "t"},
     "The region r of 2147483647 samples is beyond the limit"),
    ("exportFile without id", "exportFile", {"type": "mix"}, 'the payload has no "id"'),
    ("regionId a number", "exportRegion", {"exportData": small_project(), "regionId": 7, "trackId": "t"},
     '"regionId" must be a string, not number'),
    ("sources a string", "exportProject", {"sources": "http://127.0.0.1:5173/src/s.wav"},
     '"sources" must be an object, not string'),
]

HOSTILE = {"project": {"name": "../../../escape", "sample_rate": 48000, "length": 480},
           "tracks": {"../t": {"name": "../../x/y", "volume": 1, "trackOrder": 0, "musicianName": "/etc",
                               "instrument": "~", "regions": []}}}


def all_files(root):
    return {os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names}


def case_bad_payloads(ctx):
    """Bad payloads: an empty-string reply, one diagnostic line, the next command still
    answered; hostile names stay inside the download folder; nothing is written outside it."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    ctx.site.files["s.wav"] = Source(2, 1000, "pcm24", 9).bytes
    app = ctx.start_app()
    ctx.site.wait_report("loaded")
    # A region with a huge length needs its audio in the cache to get as far as cutting it.
    send(ctx, "exportProject", {"sources": {"s": {"url": SRC + "s.wav"}}})
    downloads = os.path.join(ctx.home, "Music", "Tavri")
    before = all_files(ctx.workdir)

    for label, command, payload, diagnostic in BAD_PAYLOADS:
        seen = len(app.lines())
        reply = send(ctx, command, payload, no_payload=payload is None)
        check(reply["data"]["value"] == "", "%s: the page got %r instead of \"\"" % (label, reply["data"]["value"]))
        lines = app.lines()[seen:]
        prefix = 'Command "%s" failed: ' % command
        check(len(lines) == 2 and lines[0] == command and lines[1].startswith(prefix + diagnostic),
              "%s: expected the command and one line starting %r, got %r" % (label, prefix + diagnostic, lines))
        check(send(ctx, "getHostInfo", {})["data"]["value"] == {"vendor": "Tavri"}, "%s: the next command" % label)

    # Separators in names become "_", so each name stays one path component.
    safe = lambda name: name.replace("/", "_")
    folder = os.path.join(downloads, safe(HOSTILE["project"]["name"]))
    track = HOSTILE["tracks"]["../t"]
    stem = track_file_name(HOSTILE, track)
    last = 0
    for kind, name in (("mix", "../../../escape_Mix"), ("musicians", stem + "_Full"), ("takes", stem + "_" + track["name"])):
        paths, report, last = prepare(ctx, {"type": kind, "format": "wav", "exportData": HOSTILE}, [safe(name) + ".wav"], last)
        check(report["status"] == "ready", "hostile %s: %r" % (kind, report))
        check([os.path.dirname(p) for p in paths] == [folder] and os.path.isfile(paths[0]), "hostile %s wrote %r" % (kind, paths))

    new = all_files(ctx.workdir) - before
    outside = [p for p in new if not p.startswith(downloads + os.sep)]
    check(not outside, "written outside the download folder: %r" % sorted(outside))
    check(app.close() == 0, "exit code")


def open_chooser(ctx):
    """Sends "browseFolder" and returns the chooser's window and its geometry."""
    reply = send(ctx, "browseFolder", {})
    check(reply["data"]["value"] is None, "browseFolder replied %r" % reply["data"]["value"])
    window = wait_for(lambda: ctx.run(["xdotool", "search", "--onlyvisible", "--name", "^Choose a directory$"],
                                      check_rc=False).split(), 20, "the folder chooser")[0]
    time.sleep(0.5)  # let it paint before it is clicked
    info = ctx.run(["xdotool", "getwindowgeometry", "--shell", window])
    fields = dict(line.split("=", 1) for line in info.split())
    return window, int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


def click_at(ctx, x, y):
    ctx.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])


def case_browse_folder(ctx):
    """browseFolder: the chooser opens in Music/Tavri (made for it); cancel changes nothing;
    a chosen folder is saved in Preferences.json and announced to the page once."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    app = ctx.start_app()
    ctx.site.wait_report("loaded")
    music = os.path.join(ctx.home, "Music", "Tavri")
    check(ctx.site.wait_report("onDownloadDefaultPathSet")[0]["data"] == {"path": music}, "first announcement")
    check(not os.path.exists(music), "Music/Tavri exists before the chooser asked for it")
    prefs = os.path.join(ctx.home, ".config", "Application Support", "Tavri", "Preferences.json")

    # JUCE's own dialog (no zenity or kdialog here): a window of its own, buttons at the bottom right.
    window, x, y, w, h = open_chooser(ctx)
    check(os.path.isdir(music), "the chooser's starting folder was not created")
    ctx.screenshot("chooser")
    click_at(ctx, x + w - 128, y + h - 26)  # Cancel
    wait_for(lambda: not ctx.run(["xdotool", "search", "--onlyvisible", "--name", "^Choose a directory$"],
                                 check_rc=False).strip(), 10, "the chooser to close")
    time.sleep(1.5)
    check(not os.path.exists(prefs), "cancelling wrote %s" % prefs)
    check(len(ctx.site.reports_of("onDownloadDefaultPathSet")) == 1, "cancelling announced a folder")

    chosen = os.path.join(ctx.home, "Chosen folder")
    os.makedirs(chosen)
    window, x, y, w, h = open_chooser(ctx)
    click_at(ctx, x + w // 2, y + h - 64)  # the file box
    ctx.run(["xdotool", "type", "--delay", "20", chosen + "/"])
    ctx.run(["xdotool", "key", "Return"])  # goes into the folder
    time.sleep(0.5)
    click_at(ctx, x + w - 48, y + h - 26)  # Open
    told = ctx.site.wait_report("onDownloadDefaultPathSet", count=2)[1]["data"]
    check(told == {"path": chosen}, "the page was told %r" % told)
    with open(prefs, encoding="utf-8") as f:
        text = f.read()
    check(text == '{\n    "path": "%s"\n}' % chosen, "Preferences.json holds %r" % text)
    time.sleep(1.5)
    check(len(ctx.site.reports_of("onDownloadDefaultPathSet")) == 2, "a choice was announced more than once")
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


DEMO = os.path.join(os.path.dirname(HERE), "demo")


class DemoServer:
    """demo/server.py on the endpoint's port, started again while another run still holds it."""

    def __init__(self, ctx, sources, autorun):
        self.log_path = os.path.join(ctx.workdir, "demo-server.txt")
        self.log = open(self.log_path, "wb")
        self.argv = [sys.executable, os.path.join(DEMO, "server.py"), "--port", str(PORT), "--sources", sources,
                     "--juce", ctx.site.juce_js, "--autorun", autorun]
        self.proc = None
        ctx.helpers.append(self)
        wait_for(self._start, 90, "the demo server on port %d" % PORT)

    def _start(self):
        self.proc = subprocess.Popen(self.argv, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        while self.proc.poll() is None:
            with open(self.log_path, "rb") as f:
                if b"demo server: serving" in f.read():
                    return True
            time.sleep(0.1)
        return False  # it could not listen: try again

    def stop(self):
        if self.proc is not None:
            stop_process(self.proc)
        self.log.close()


def case_demo(ctx):
    """The demo page in the real app: "export the mix" (with the cache filled first) writes
    Demo/Demo_Mix.wav, and the page shows progress and the result; a screenshot of it
    is kept as demo-after-export.png."""
    ctx.set_flags("localhost.txt")
    sources = os.path.join(ctx.workdir, "sources")
    subprocess.run([sys.executable, os.path.join(DEMO, "generate_sources.py"), "--out", sources],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)
    DemoServer(ctx, sources, "cache,mix")

    def state():
        with urllib.request.urlopen("http://127.0.0.1:%d/state" % PORT, timeout=5) as response:
            return json.loads(response.read().decode("utf-8"))

    app = ctx.start_app()
    final = wait_for(lambda: (lambda s: s if s and (s.get("autorun") or {}).get("finished") else None)(state()),
                     120, "the demo's automatic cache,mix run to finish")
    music = os.path.join(ctx.home, "Music", "Tavri")
    check(final["bridge"] == "connected" and final["hostInfo"] == {"vendor": "Tavri"}, "bridge: %r" % final)
    check(final["downloadPath"] == music, "the page shows the download folder %r" % final["downloadPath"])
    check(final["cache"] == "filled", "cache: %r" % final["cache"])
    mix = final["exports"].get("mix:")
    check(mix and mix["status"] == "ready" and mix["files"] == ["Demo_Mix.wav"] and mix["error"] == "",
          "the page shows the mix as %r" % mix)
    check((mix["done"], mix["total"]) == (1, 1) and final["calls"]["onExportProgress"] == 1
          and final["calls"]["onFilePrepared"] == 1, "progress on the page: %r, calls %r" % (mix, final["calls"]))
    check(not [line for line in final["log"] if line["level"] == "error"], "errors on the page: %r" % final["log"])

    path = os.path.join(music, "Demo", "Demo_Mix.wav")
    check(os.listdir(os.path.dirname(path)) == ["Demo_Mix.wav"], "the export folder holds %r" % os.listdir(os.path.dirname(path)))
    facts = [ctx.run(["soxi", option, path]).strip() for option in ("-c", "-r", "-b", "-s")]
    check(facts == ["2", "48000", "24", "768000"], "soxi reads the mix as %r (channels, rate, bits, samples)" % facts)
    peak = float(subprocess.run(["sox", path, "-n", "stat"], stderr=subprocess.PIPE, timeout=60)
                 .stderr.decode().split("Maximum amplitude:")[1].split()[0])
    check(0.05 < peak < 1.0, "the mix's peak is %f: silent or clipped" % peak)

    time.sleep(1)  # the page has drawn the state it reported; let the paint reach the screen
    app.find_window()
    image, x, y, w, h = content_image(ctx, app, "after-export")
    check(len(image.colours(x, y, w, h, step=11)) > 30, "the window looks blank after the export")
    # The case is named so that its screenshot is demo-after-export.png; crop it to the window.
    shot = os.path.join(ctx.artifacts, "%s-after-export.png" % ctx.name)
    converter = shutil.which("convert-im6.q16") or "convert"
    subprocess.run([converter, shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", shot], check=True, timeout=30)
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
    ("window", case_window),
    ("two_instances", case_two_instances),
    ("splash_resized", case_splash_resized),
    ("replies", case_replies),
    ("utf8_and_logging", case_utf8_and_logging),
    ("offline", case_offline),
    ("offline_fails", case_offline_fails),
    ("new_window", case_new_window),
    ("navbar", case_navbar),
    ("origin", case_origin),
    ("origin_with_frame", case_origin_with_frame),
    ("origin_first_load", case_origin_first_load),
    ("exports", case_exports),
    ("drag", case_drag),
    ("bad_payloads", case_bad_payloads),
    ("browse_folder", case_browse_folder),
    ("late_page_function", case_late_page_function),
    ("rebuild_while_announcing", case_rebuild_while_announcing),
    ("stuck_web_engine", case_stuck_web_engine),
    ("demo", case_demo),
]


# --------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary")
    parser.add_argument("--juce-js")
    parser.add_argument("--artifacts", default=os.path.join(os.getcwd(), "e2e-artifacts"))
    parser.add_argument("--drop-target", help="tavri_drop_target (default: testing/ next to the app's folder)")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()

    if args.list:
        print(";".join(name for name, _ in CASES))
        return 0

    args.binary = os.path.abspath(args.binary)
    args.drop_target = os.path.abspath(args.drop_target or os.path.join(
        os.path.dirname(os.path.dirname(args.binary)), "testing", "tavri_drop_target"))
    args.juce_js = os.path.abspath(args.juce_js)
    args.artifacts = os.path.abspath(args.artifacts)
    wanted = args.cases or [name for name, _ in CASES]
    unknown = set(wanted) - {name for name, _ in CASES}
    if unknown:
        print("unknown case(s): %s" % ", ".join(sorted(unknown)))
        return 2

    def watchdog(signum, frame):
        raise Failure("case exceeded %d s" % CASE_TIMEOUT_S)

    signal.signal(signal.SIGALRM, watchdog)
    display = Display()
    failed = []
    try:
        for name, function in CASES:
            if name not in wanted:
                continue
            ctx = Context(args, display, name)
            started = time.monotonic()
            signal.alarm(CASE_TIMEOUT_S)
            try:
                function(ctx)
                print("PASS %s (%.1f s)" % (name, time.monotonic() - started))
            except Exception as e:  # every failure is reported, then the next case runs
                failed.append(name)
                print("FAIL %s: %s" % (name, e))
                if not isinstance(e, Failure):
                    traceback.print_exc()
                # What the screen and the server saw, kept apart from a rerun's files.
                try:
                    shot = "failure-%d" % int(time.time())
                    ctx.screenshot(shot)
                    print("---- screen: %s-%s.png" % (name, shot))
                except Exception as shot_error:  # the display may be what failed
                    print("---- no screenshot: %s" % shot_error)
                if ctx.servers is not None:
                    print("---- page reports: %s" % [r.get("kind") for r in ctx.site.reports][-20:])
                    print("---- requests: %s" % ctx.site.requests[-20:])
                for app in ctx.apps:
                    code = app.proc.poll()
                    print("---- %s: %s" % (os.path.basename(app.stdout_path)[7:-4],
                                         "still running" if code is None else "exited with %d" % code))
                    print("---- stdout of %s:\n%s" % (os.path.basename(app.stdout_path), app.stdout()[-3000:]))
                    print("---- stderr of %s:\n%s" % (os.path.basename(app.stderr_path), app.stderr()[-2000:]))
            finally:
                signal.alarm(0)
                ctx.close()
            sys.stdout.flush()
    finally:
        display.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
