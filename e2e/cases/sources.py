"""Cases about fetched sources in the real app: what an error answer does, where the
fetched audio is kept on disk, and what a killed run leaves for the next start."""

import glob
import http.server
import os
import signal
import stat
import struct
import threading
import time

from harness import PORT, check, prepare, send, wait_for
from oracle import Source, assert_audio, expected_mix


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


def chunk(name, body, size=None):
    padded = body + (b"\0" if len(body) & 1 else b"")
    return name + struct.pack("<I", len(body) if size is None else size) + padded


def sixty_four(riff, ident=b"RF64", streamed=False):
    """A RIFF/WAVE file's chunks in the 64-bit layout: ds64 first, with a table sizing an
    odd chunk and an entry for no chunk; the data chunk's size only in ds64 (left at 0,
    "to the end", when streamed); a chunk after the samples unless streamed."""
    chunks, pos = [], 12
    while pos + 8 <= len(riff):
        size = struct.unpack("<I", riff[pos + 4:pos + 8])[0]
        chunks.append((riff[pos:pos + 4], riff[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    data = dict(chunks)[b"data"]
    body = chunk(b"odd ", b"abc", 0xFFFFFFFF)
    body += b"".join(chunk(name, content, 0xFFFFFFFF if name == b"data" else None) for name, content in chunks)
    if not streamed:
        body += chunk(b"LIST", b"INFOtrailing")
    table = b"odd " + struct.pack("<Q", 3) + b"junk" + struct.pack("<Q", 987654321)
    fixed = struct.pack("<QQQI", 0 if streamed else 4 + 8 + 28 + len(table) + len(body), 0 if streamed else len(data), 0, 2)
    return ident + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + chunk(b"ds64", fixed + table) + body


def float64_wav(source, extensible):
    """The source's samples (floats, so exact as doubles) as a 64-bit float WAV."""
    block = source.channels * 8
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else 3, source.channels, source.rate, source.rate * block, block, 64)
    if extensible:
        fmt += struct.pack("<HHI", 22, 64, 0) + bytes([3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
    data = b"".join(struct.pack("<d", source.samples[ch][i]) for i in range(source.frames) for ch in range(source.channels))
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def case_recorder_forms(ctx):
    """Sources as recorders and DAWs write them: RF64 with a ds64 table and odd and trailing
    chunks, BW64 with its sizes never filled in, 64-bit float (plain, and extensible inside
    RF64). Fetched by the app, each mixes exactly as its samples say."""
    ctx.set_flags("localhost.txt")
    ctx.serve("commands.html")
    base = "http://127.0.0.1:%d/src/" % PORT
    sources = {
        "rf": Source(2, 3000, "pcm16", 21),
        "bw": Source(1, 2500, "float32", 22),
        "wide": Source(2, 2000, "float32", 23),
        "wide_rf": Source(2, 2200, "float32", 24),
    }
    bodies = {
        "rf": sixty_four(sources["rf"].bytes),
        "bw": sixty_four(sources["bw"].bytes, b"BW64", streamed=True),
        "wide": float64_wav(sources["wide"], extensible=False),
        "wide_rf": sixty_four(float64_wav(sources["wide_rf"], extensible=True)),
    }
    for sid, body in bodies.items():
        ctx.site.files["%s.wav" % sid] = body
    # One after the other: float sources are stored as 24-bit, so overlaps would add their roundings.
    tracks = {}
    for n, sid in enumerate(sources):
        tracks[sid] = {"name": sid, "volume": 0.5 + 0.1 * n, "trackOrder": n, "musicianName": "", "instrument": "",
                       "regions": [{"source": sid, "start_time": 2600 * n, "length": 2500, "offset": 50 * n, "name": sid}]}
    project = {"project": {"name": "Forms", "sample_rate": 48000, "length": 2600 * len(sources)}, "tracks": tracks}

    app = ctx.start_app()
    ctx.site.wait_report("loaded")
    check(send(ctx, "exportProject", {"sources": {sid: {"url": base + sid + ".wav"} for sid in sources}})["data"]["value"]
          is None, "exportProject reply")
    check("not used" not in app.stdout(), "a source was refused:\n" + app.stdout())
    [mix], _, _ = prepare(ctx, {"type": "mix", "format": "wav", "exportData": project}, ["Forms_Mix.wav"], 0)
    assert_audio(mix, expected_mix(project, sources), 48000, "mix of the recorders' forms")


CASES = [
    ("private_sources", case_private_sources),
    ("recorder_forms", case_recorder_forms),
]
