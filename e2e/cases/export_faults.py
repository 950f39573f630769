"""Cases about exports that go wrong: a full disk, a refusal and the drag after it, a
region that writes nothing; and closing the window while an export waits or renders."""

import http.server
import os
import subprocess
import threading
import time

from harness import BUTTONS, all_files, check, page_calls, send, small_project, wait_for
from oracle import Source


class SmallDisk:
    """The download folder on a disk with room for only `size` bytes: a tmpfs mounted there
    when the runner is root; otherwise a file-size limit on the app's process, which fails
    a write past it part-way the same way."""

    def __init__(self, ctx, folder, size):
        self.folder = folder
        self.size = size
        os.makedirs(folder, exist_ok=True)
        self.mounted = os.geteuid() == 0
        if self.mounted:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tavri-e2e-disk", folder],
                           check=True, timeout=20)
            ctx.helpers.append(self)

    def limit(self, app):
        if not self.mounted:
            subprocess.run(["prlimit", "--fsize=%d" % self.size, "--pid", str(app.proc.pid)], check=True, timeout=20)

    def files(self):
        return sorted(os.path.join(d, n) for d, _, names in os.walk(self.folder) for n in names)

    def stop(self):
        if self.mounted:
            subprocess.run(["umount", "-l", self.folder], timeout=20)
            self.mounted = False


def prepared(ctx, payload, last):
    """Sends prepareFile and returns (the page calls it made before its reply, the reply's n)."""
    reply = send(ctx, "prepareFile", payload)
    calls = wait_for(lambda: (lambda c: c if c and c[-1]["kind"] == "onFilePrepared" else None)(
        page_calls(ctx, last, reply["n"])), 10, "onFilePrepared for prepareFile %s" % payload["type"])
    return calls, reply["n"]


def case_export_disk_full(ctx):
    """A mix too big for the disk fails: "failed" with the sizes, no "ready", no progress, no
    file; the drag after it hands out nothing, not the earlier mix. A region export that writes
    nothing tells the page so."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    music = os.path.join(ctx.home, "Music", "Tavri")
    disk = SmallDisk(ctx, music, 1 << 20)
    app = ctx.start_app()
    disk.limit(app)
    ctx.site.wait_report("loaded")

    calls, last = prepared(ctx, {"type": "mix", "format": "wav", "exportData": small_project()}, 0)
    check([c["kind"] for c in calls] == ["onExportProgress", "onFilePrepared"]
          and calls[-1]["data"]["status"] == "ready", "the small mix: %r" % calls)
    small = os.path.join(music, "Small", "Small_Mix.wav")
    check(disk.files() == [small], "the disk holds %r" % disk.files())

    # 200000 stereo frames: 1.2 MB, more than the disk holds.
    calls, last = prepared(ctx, {"type": "mix", "format": "wav", "exportData": small_project(length=200000)}, last)
    check([c["kind"] for c in calls] == ["onFilePrepared"], "the big mix made the page calls %r" % calls)
    report = calls[0]["data"]
    check(report["status"] == "failed" and report["type"] == "mix" and report["id"] == "", "the big mix: %r" % report)
    folder = os.path.join(music, "Small")
    if disk.mounted:
        check(report["error"].startswith("Not enough free space in %s: the export needs 1.1 MB" % folder),
              "the error says %r" % report["error"])
    else:
        check(report["error"].startswith("Could not write %s (" % os.path.join(folder, "Small_Mix (1).wav"))
              and "written of 1.1 MB" in report["error"], "the error says %r" % report["error"])
    check(disk.files() == [small], "after the failed mix the disk holds %r" % disk.files())
    check("Export mix failed: " + report["error"] in app.lines(), "no line about the failure:\n" + app.stdout())

    # A session of the longest length a project has (12 h 25 min) is refused by the disk,
    # not by a limit of its own, before its folder is even created.
    if disk.mounted:
        calls, last = prepared(ctx, {"type": "mix", "format": "wav",
                                     "exportData": small_project(name="Session", length=2 ** 31 - 1)}, last)
        report = calls[-1]["data"]
        check(report["status"] == "failed" and report["error"].startswith(
            "Not enough free space in %s: the export needs 12.0 GB" % os.path.join(music, "Session")),
            "the session: %r" % report)
        check(not os.path.exists(os.path.join(music, "Session")), "the session's folder was created")

    # The entry was emptied: the drag offers neither the failed mix nor the earlier one.
    seen = len(app.lines())
    send(ctx, "exportFile", {"type": "mix", "id": ""})
    check(app.lines()[seen:] == ["exportFile", 'Nothing to drag for "mix": no file of that export is on disk'],
          "exportFile after the failure printed %r" % app.lines()[seen:])

    reply = send(ctx, "exportRegion", {"exportData": small_project(), "regionId": "nowhere", "trackId": "t"})
    check(reply["data"]["value"] is None, "exportRegion replied %r" % reply["data"]["value"])
    calls = wait_for(lambda: page_calls(ctx, last, reply["n"]), 10, "a page call about the region")
    check([c["data"] for c in calls] == [{"type": "region", "id": "nowhere", "status": "failed",
                                          "error": "The region's audio is not in the source cache"}],
          "the region export made the page calls %r" % calls)
    check(app.close() == 0, "exit code")


class TricklingSource:
    """A WAV body that arrives a few bytes at a time, for minutes, from a server of its own
    on 127.0.0.1: a fetch of it is always in progress, never stalled long enough to time out."""

    def __init__(self, ctx):
        body = Source(2, 48000, "pcm24", 7).bytes
        self.requests = 0
        source = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                source.requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "audio/wav")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    for start in range(0, len(body), 64):
                        if source.stopping:
                            return
                        self.wfile.write(body[start:start + 64])
                        self.wfile.flush()
                        time.sleep(0.2)
                except OSError:
                    pass  # the app went away

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # a connection the app dropped when it went away

        self.stopping = False
        self.server = Server(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/slow.wav" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        ctx.helpers.append(self)

    def stop(self):
        self.stopping = True
        self.server.shutdown()
        self.server.server_close()


def start_takes_export(ctx, source):
    """Queues a "takes" export whose project lists the trickling source (without waiting for
    its reply) and waits until its fetch has begun."""
    project = small_project()
    project["tracks"]["t"]["regions"][0]["source"] = "slow"
    project["sources"] = {"slow": {"url": source.url}}
    with ctx.site.lock:
        ctx.site.next_id += 1
        ctx.site.commands.append({"id": ctx.site.next_id, "command": "prepareFile", "noPayload": False,
                                  "onMouseDown": False,
                                  "payload": {"type": "takes", "format": "wav", "exportData": project}})
    wait_for(lambda: source.requests > 0, 30, "the export's fetch to begin")
    time.sleep(0.5)


CANCELLED_TAKES = "Export takes cancelled (the window was closed or rebuilt); nothing of it was kept"


def app_waiting_on_a_fetch(ctx, *flags):
    """The app on the commands page with a "takes" export waiting for a trickling source.
    Returns the app and the download folder."""
    ctx.set_flags("localhost.txt", *flags)
    ctx.serve("commands.html")
    source = TricklingSource(ctx)
    app = ctx.start_app()
    app.find_window()
    ctx.site.wait_report("loaded")
    start_takes_export(ctx, source)
    return app, os.path.join(ctx.home, "Music", "Tavri")


def assert_no_files(music):
    check(not all_files(music) if os.path.isdir(music) else True, "files left: %r" % sorted(all_files(music)))


def case_close_during_fetch(ctx):
    """Closing the window while an export waits for a slowly arriving source: the fetch wakes
    at once, the app exits 0 within a few seconds, and no export file is left."""
    app, music = app_waiting_on_a_fetch(ctx)
    started = time.monotonic()
    check(app.close(timeout=10) == 0, "exit code")
    seconds = time.monotonic() - started
    assert_no_files(music)
    check(CANCELLED_TAKES in app.lines(),
          "no line about the cancelled export (closed in %.1f s):\n%s" % (seconds, app.stdout()))


def case_rebuild_during_fetch(ctx):
    """The home button's rebuild while an export waits for a slowly arriving source: the old
    window's export is cancelled and the new page loads at once; no export file is left."""
    app, music = app_waiting_on_a_fetch(ctx, "navbar.txt")
    app.click(BUTTONS["home"] + 15, 25)
    ctx.site.wait_report("loaded", count=2, timeout=10)
    check(CANCELLED_TAKES in app.lines(),
          "no line about the cancelled export:\n" + app.stdout())
    check(send(ctx, "getHostInfo", {})["data"]["value"] == {"vendor": "Tavri"}, "the rebuilt page's query")
    assert_no_files(music)
    check(app.close() == 0, "exit code")


CASES = [
    ("export_disk_full", case_export_disk_full),
    ("close_during_fetch", case_close_during_fetch),
    ("rebuild_during_fetch", case_rebuild_during_fetch),
]
