#!/usr/bin/env python3
"""Serves a folder's files over HTTP on 127.0.0.1, one thread per connection.

Prints the port it listens on as its first line, then serves until it is
killed or its time limit runs out. Bodies go out with sendfile, so the server
is not what bounds a fetch; HTTP/1.1 keep-alive lets clients reuse connections.
"""

import argparse
import http.server
import os
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def _open(self):
        name = os.path.normpath(self.path.split("?", 1)[0].lstrip("/"))
        if name.startswith("..") or os.path.isabs(name):
            return None
        path = os.path.join(self.root, name)
        return open(path, "rb") if os.path.isfile(path) else None

    def _head(self, f):
        if f is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return 0
        size = os.fstat(f.fileno()).st_size
        self.send_response(200)
        self.send_header("Content-Type", "audio/wav")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        return size

    def do_HEAD(self):
        f = self._open()
        self._head(f)
        if f:
            f.close()

    def do_GET(self):
        f = self._open()
        size = self._head(f)
        if f is None:
            return
        with f:
            self.wfile.flush()
            sent = 0
            while sent < size:
                n = os.sendfile(self.connection.fileno(), f.fileno(), sent, size - sent)
                if n == 0:
                    break
                sent += n


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--limit", type=float, default=3600, help="seconds before the server stops by itself")
    args = parser.parse_args()
    Handler.root = os.path.abspath(args.folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Timer(args.limit, server.shutdown).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
