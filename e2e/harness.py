"""The end-to-end harness: the real app on an Xvfb display of its own, the test
servers on 127.0.0.1:5173 and 127.0.0.2:5173, the pages' reports, screenshots and
the helpers the cases share (commands sent through the commands page, replies,
page calls, export fixtures)."""

import ctypes
import ctypes.util
import fcntl
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

from checks import Failure, check, eventually, wait_for  # noqa: F401 (the cases take them from here)
from oracle import Source


HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
PORT = 5173
ENDPOINT = "http://localhost:%d/" % PORT
CASE_TIMEOUT_S = 150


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
            if name == "redirect":
                # A server sending the page elsewhere.
                self.send_response(302)
                self.send_header("Location", urllib.parse.parse_qs(url.query).get("to", ["/"])[0])
                self.send_header("Content-Length", "0")
                self.end_headers()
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

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            # A page that goes away mid-response (a reload, the app closing)
            # is not a failure of the case.
            if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
                super().handle_error(request, client_address)

    @staticmethod
    def _try_bind(host, handler):
        try:
            server = Servers.Server((host, PORT), handler)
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

    ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        # Xlib's default handler exits the process on any error, which would end
        # the whole run when a close request meets a window that is already gone
        # (BadWindow); the case itself then sees whether the app exited.
        self.errors = 0

        def on_error(_display, _event):
            self.errors += 1
            return 0

        self._error_handler = X11.ErrorHandler(on_error)
        self.lib.XSetErrorHandler.argtypes = [X11.ErrorHandler]
        self.lib.XSetErrorHandler(self._error_handler)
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


class PortLock:
    """One case at a time on this machine: every case serves the endpoint on the
    fixed port, and an app of another run's case would load whichever server
    holds it and take that case's commands. Held for the whole case."""

    PATH = os.path.join(tempfile.gettempdir(), "tavri-e2e-port-%d.lock" % PORT)

    def __init__(self):
        self.file = open(PortLock.PATH, "a")
        fcntl.flock(self.file, fcntl.LOCK_EX)

    def release(self):
        fcntl.flock(self.file, fcntl.LOCK_UN)
        self.file.close()


class Context:
    def __init__(self, args, display, name):
        self.port_lock = PortLock()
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
        self.installed_root = args.installed_root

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
        self.port_lock.release()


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


def _page_shown(ctx, app, top=0):
    image = ctx.screenshot("probe")
    x, y, w, h = app.geometry()
    return image.pixel(x + w // 2, y + h // 2) == PAGE_GREEN and image.pixel(x + 5, y + top + 5) == PAGE_GREEN


def expect_lines(app, expected, what):
    """The expected lines appear in stdout as one consecutive block."""
    lines = app.lines()
    n = len(expected)
    for i in range(len(lines) - n + 1):
        if lines[i:i + n] == expected:
            return
    raise Failure("%s: stdout lacks the lines %r; it was:\n%s" % (what, expected, "\n".join(lines)))


BUTTONS = {"back": 10, "forward": 50, "refresh": 90, "home": 130}


def assert_button_drawn(ctx, app, name):
    """The bar's button is on screen: drawn inside, the bar's background just beside it
    (a window not painted yet is all one colour)."""
    image, x, y, w, h = content_image(ctx, app, "bar")
    bx = BUTTONS[name]
    inside = image.colours(x + bx, y + 10, 30, 30, step=2)
    check(inside - {BACKGROUND} and image.pixel(x + bx - 1, y + 25) == BACKGROUND,
          "button %s is not drawn" % name)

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
        # Used by "takes" only: "takeonly" is only here (fetched for it), and this "s24"
        # (another file, never fetched) loses to the cache's "s24".
        "sources": {"takeonly": {"url": SRC + "takeonly.wav"}, "s24": {"url": SRC + "other.wav"}},
    }
    return sources, cache_list, project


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


def all_files(root):
    return {os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names}


def click_at(ctx, x, y):
    ctx.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
