"""Cases about exports that go wrong: a full disk, a refusal and the drag after it, a
region that writes nothing; and closing the window while an export waits or renders."""

import os
import shutil
import subprocess

from harness import Failure, check, page_calls, send, small_project, wait_for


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


CASES = [
    ("export_disk_full", case_export_disk_full),
]
