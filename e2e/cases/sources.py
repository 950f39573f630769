"""Cases about fetched sources in the real app: what an error answer does, where the
fetched audio is kept on disk, and what a killed run leaves for the next start."""

import glob
import http.server
import os
import signal
import stat
import threading
import time

from harness import check, send, wait_for
from oracle import Source


class SourceServer:
    """Sources on 127.0.0.1 (a port of its own): each path with its status and body."""

    def __init__(self, answers):
        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                status, body = answers.get(self.path, (404, b"not found"))
                self.send_response(status)
                self.send_header("Content-Type", "audio/wav")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.server.server_address[1], path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def case_private_sources(ctx):
    """A 404 with a WAV body is no source, and the log says 404; fetched sources live in a
    private folder (0700, files 0600); a run killed with SIGKILL leaves its folder, which
    the next start removes, while a live instance's folder stays; a normal close leaves
    nothing."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    tmp = os.path.join(ctx.workdir, "tmp")
    os.makedirs(tmp)
    ctx.extra_env["TMPDIR"] = tmp
    wav = Source(2, 4000, "pcm24", 9).bytes
    sources = SourceServer({"/ok.wav": (200, wav), "/error-page.wav": (404, wav)})
    try:
        cache = {"ok": {"url": sources.url("/ok.wav")}, "err": {"url": sources.url("/error-page.wav")}}
        folders = lambda: sorted(glob.glob(os.path.join(tmp, "tavri-run-%d-*" % os.getuid())))

        killed = ctx.start_app("killed")
        ctx.site.wait_report("loaded")
        check(send(ctx, "exportProject", {"sources": cache})["data"]["value"] is None, "exportProject reply")
        line = "Source err from %s not used: the server answered HTTP 404 (not found)" % sources.url("/error-page.wav")
        killed.wait_line(line)
        [first] = folders()
        files = os.listdir(first)
        check(len(files) == 1, "one stored source expected in %s: %r" % (first, files))
        check(mode(first) == 0o700 and mode(os.path.join(first, files[0])) == 0o600,
              "modes %o / %o" % (mode(first), mode(os.path.join(first, files[0]))))

        # What the crash handler does in the end.
        os.killpg(killed.proc.pid, signal.SIGKILL)
        killed.proc.wait(timeout=20)
        check(folders() == [first], "the killed run's folder should still be there: %r" % folders())

        live = ctx.start_app("live")
        live.wait_line("Temporary files: removed %s, left by a run that ended without cleaning up" % first)
        check(not os.path.exists(first), "the next start left the killed run's folder")
        ctx.site.wait_report("loaded", count=2)
        check(send(ctx, "exportProject", {"sources": cache})["data"]["value"] is None, "exportProject reply")
        [second] = wait_for(folders, 20, "the live instance's folder")
        check(len(os.listdir(second)) == 1, "the live instance's source: %r" % os.listdir(second))

        # Another start while it runs: its folder is locked, so it stays.
        other = ctx.start_app("other")
        ctx.site.wait_report("loaded", count=3)
        time.sleep(1)
        check(folders() == [second] and len(os.listdir(second)) == 1,
              "a live instance's folder was touched: %r" % folders())
        check("Temporary files" not in other.stdout(), "the other start said:\n" + other.stdout())

        check(other.close() == 0, "other instance exit code")
        check(live.close() == 0, "live instance exit code")
        check(folders() == [], "a normal close left %r" % folders())
    finally:
        sources.close()


CASES = [
    ("private_sources", case_private_sources),
]
