#!/usr/bin/env python3
"""Serves the Tavri demo page on the development endpoint (port 5173).

Routes:
  /             the page (demo/web/)
  /juce/...     JUCE's frontend helper (index.js and the file it imports)
  /sources/...  the generated demo sources (demo/sources/)
  /state        GET: the page's last reported state as JSON; POST: the page reports it
  /autorun      the steps the page runs by itself once connected (--autorun), as a JSON list

The page reports its state so that a test (or a curious developer) can see what
the page saw without scraping its DOM: curl http://localhost:5173/state

Usage: server.py [--host 127.0.0.1] [--port 5173] [--sources DIR] [--juce DIR] [--autorun STEPS]

--autorun takes comma-separated steps, each what one of the page's buttons does:
hostinfo, cache, mix, stems, takes, track:<track id>, region:<region id>, broken.
Example: --autorun cache,mix fills the host's cache and exports the mix.
"""

import argparse
import errno
import http.server
import json
import os
import posixpath
import sys
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_JUCE = os.path.join(ROOT, ".cache", "juce", "modules", "juce_gui_extra", "native", "javascript")
MAX_STATE_BYTES = 1 << 20

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".wav": "audio/wav",
    ".svg": "image/svg+xml",
    ".png": "image/png",
}


class DemoState:
    """The latest state the page posted; null until it has posted one."""

    def __init__(self):
        self._lock = threading.Lock()
        self._body = b"null"

    def set(self, body):
        with self._lock:
            self._body = body

    def get(self):
        with self._lock:
            return self._body


def make_handler(mounts, state, autorun):
    """mounts: list of (url prefix, folder), longest prefix first."""

    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = "TavriDemo/1"

        def log_message(self, fmt, *args):
            pass  # failures are printed where they happen; a page load is not news

        def _send(self, status, body, content_type="text/plain; charset=utf-8", head_only=False):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if not head_only:
                self.wfile.write(body)

        def _resolve(self, url_path):
            """Maps a URL path onto a file inside one mount, or None. Never leaves the mount."""
            path = posixpath.normpath(urllib.parse.unquote(url_path))
            if url_path.endswith("/") and not path.endswith("/"):
                path += "/"
            for prefix, folder in mounts:
                if path == prefix.rstrip("/") or path.startswith(prefix):
                    rest = path[len(prefix):] if path.startswith(prefix) else ""
                    parts = [p for p in rest.split("/") if p not in ("", ".")]
                    if ".." in parts:
                        return None
                    candidate = os.path.join(folder, *parts)
                    if os.path.isdir(candidate):
                        candidate = os.path.join(candidate, "index.html")
                    return candidate
            return None

        def _serve_file(self, head_only):
            url_path = urllib.parse.urlsplit(self.path).path
            if url_path == "/state":
                self._send(200, state.get(), "application/json", head_only)
                return
            if url_path == "/autorun":
                self._send(200, json.dumps(autorun).encode(), "application/json", head_only)
                return
            target = self._resolve(url_path)
            if target is None or not os.path.isfile(target):
                if url_path.startswith("/sources/"):
                    print(f"demo server: {url_path} is missing; run demo/generate_sources.py", flush=True)
                elif url_path.startswith("/juce/"):
                    print(f"demo server: JUCE's frontend helper {url_path} is missing; run scripts/setup.sh",
                          flush=True)
                self._send(404, b"not found\n", head_only=head_only)
                return
            try:
                with open(target, "rb") as f:
                    body = f.read()
            except OSError as error:
                print(f"demo server: cannot read {target}: {error}", flush=True)
                self._send(500, b"cannot read the file\n", head_only=head_only)
                return
            content_type = TYPES.get(os.path.splitext(target)[1].lower(), "application/octet-stream")
            self._send(200, body, content_type, head_only)

        def do_GET(self):
            self._serve_file(head_only=False)

        def do_HEAD(self):
            self._serve_file(head_only=True)

        def do_POST(self):
            if urllib.parse.urlsplit(self.path).path != "/state":
                self._send(404, b"not found\n")
                return
            try:
                length = int(self.headers.get("Content-Length", "0"))
            except ValueError:
                length = -1
            if length < 0 or length > MAX_STATE_BYTES:
                print(f"demo server: refused a page state of {length} bytes", flush=True)
                self._send(413, b"state too large\n")
                return
            body = self.rfile.read(length)
            try:
                json.loads(body)
            except ValueError:
                print("demo server: the page posted a state that is not JSON", flush=True)
                self._send(400, b"not JSON\n")
                return
            state.set(body)
            self._send(204, b"")

    return Handler


def make_server(host, port, web, sources, juce, autorun=()):
    mounts = [("/juce/", juce), ("/sources/", sources), ("/", web)]
    handler = make_handler(mounts, DemoState(), list(autorun))
    server = http.server.ThreadingHTTPServer((host, port), handler)
    server.daemon_threads = True
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n".join(__doc__.splitlines()[2:]))
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=5173)
    parser.add_argument("--web", default=os.path.join(HERE, "web"))
    parser.add_argument("--sources", default=os.path.join(HERE, "sources"))
    parser.add_argument("--juce", default=DEFAULT_JUCE)
    parser.add_argument("--autorun", default="", help="steps the page runs once connected, e.g. cache,mix")
    args = parser.parse_args()
    autorun = [step.strip() for step in args.autorun.split(",") if step.strip()]

    if not os.path.isfile(os.path.join(args.juce, "index.js")):
        print(f"demo server: JUCE's frontend helper is not in {args.juce}; run scripts/setup.sh "
              "(the page will say it cannot reach the host)", flush=True)
    if not os.path.isdir(args.sources):
        print(f"demo server: no demo sources in {args.sources}; run demo/generate_sources.py", flush=True)

    try:
        server = make_server(args.host, args.port, args.web, args.sources, args.juce, autorun)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            print(f"demo server: port {args.port} on {args.host} is already in use; "
                  "stop whatever serves it (another demo server?) and try again", flush=True)
        else:
            print(f"demo server: cannot listen on {args.host}:{args.port}: {error}", flush=True)
        return 1

    print(f"demo server: serving http://localhost:{args.port}/ (page state at /state)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
