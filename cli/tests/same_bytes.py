#!/usr/bin/env python3
"""Checks that two builds of tavri-export write the same bytes.

    same_bytes.py --reference "build/cli/tavri-export" \\
                  --other "qemu-aarch64 build-arm64/cli/tavri-export"

Each command (a program, with the emulator in front if it needs one) renders
the same small project: every kind of export (mix, musicians, takes), once
from local files and once from the same files served over HTTP on 127.0.0.1.
The sources are noise over the whole 24-bit range (every stored-form case),
mono with an odd length, 16-bit and float with samples beyond full scale, so
every fast path of the engine and its plain fall-back meet the same data.
Prints one line per file; exits 1 when a file differs, is missing or a run
fails.
"""

import argparse
import functools
import hashlib
import http.server
import json
import os
import random
import shlex
import struct
import subprocess
import sys
import tempfile
import threading

RATE = 48000


def wav_bytes(channels, frames, encoding, samples):
    """A plain WAV file; samples() gives the next sample as the encoding stores it."""
    bits, tag, pack = {"int16": (16, 1, lambda v: struct.pack("<h", v)),
                       "int24": (24, 1, lambda v: struct.pack("<i", v)[:3]),
                       "float32": (32, 3, lambda v: struct.pack("<f", v))}[encoding]
    data = b"".join(pack(samples()) for _ in range(frames * channels))
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, RATE, RATE * block, block, bits)
    pad = b"\0" if len(data) % 2 else b""
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data + pad
    return b"RIFF" + struct.pack("<I", len(body)) + body


def make_sources(folder):
    rng = random.Random(24)
    full = lambda: rng.randint(-(1 << 23), (1 << 23) - 1)
    quiet16 = lambda: rng.randint(-12000, 12000)
    loud_float = lambda: rng.uniform(-1.6, 1.6)
    # The stereo noise spans more than one rendered block (131072 frames).
    specs = {"noise24": (2, 150001, "int24", full),
             "mono24": (1, 70001, "int24", lambda: full() // 3),
             "pcm16": (2, 60000, "int16", quiet16),
             "float": (2, 50000, "float32", loud_float)}
    for name, (channels, frames, encoding, samples) in specs.items():
        with open(os.path.join(folder, name + ".wav"), "wb") as f:
            f.write(wav_bytes(channels, frames, encoding, samples))
    return list(specs)


def make_project():
    """Three tracks with odd volumes; regions with offsets, overlaps and one
    that outruns its source and the project."""
    def region(name, source, start, offset, length):
        return {"name": name, "source": source, "start_time": start, "offset": offset, "length": length}

    tracks = {
        "t1": {"name": "Noise", "volume": 0.537, "trackOrder": 0, "musicianName": "Ann", "instrument": "Drums",
               "regions": [region("a", "noise24", 0, -1000, 140000), region("b", "mono24", 90000, 10, 60000)]},
        "t2": {"name": "Mixed", "volume": 0.8123, "trackOrder": 1, "musicianName": "Bo", "instrument": "Keys",
               "regions": [region("c", "pcm16", 5000, 0, 60000), region("d", "float", 40000, 333, 49000),
                           region("e", "noise24", 150000, 120000, 90000)]},
        "t3": {"name": "Loud", "volume": 1.0, "trackOrder": 2, "musicianName": "", "instrument": "Bass",
               "regions": [region("f", "float", 1, 0, 50000), region("g", "mono24", 60000, -77, 70000)]},
    }
    return {"project": {"name": "Same", "sample_rate": RATE, "length": 200000}, "tracks": tracks}


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run_export(command, project, sources, kind, out):
    args = shlex.split(command) + ["-q", "-t", kind, "-s", sources, project, out]
    try:
        result = subprocess.run(args, capture_output=True, text=True, timeout=600)
    except subprocess.TimeoutExpired:
        return "timed out after 600 s: " + " ".join(args)
    if result.returncode != 0:
        return "exit status %d: %s\n%s" % (result.returncode, " ".join(args), result.stderr.strip())
    return None


def hashes(folder):
    found = {}
    for parent, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reference", required=True, help="the command whose bytes are expected")
    parser.add_argument("--other", required=True, help="the command compared with it")
    args = parser.parse_args()

    failures = []
    with tempfile.TemporaryDirectory(prefix="tavri-same-bytes-") as tmp:
        sources_dir = os.path.join(tmp, "sources")
        os.mkdir(sources_dir)
        names = make_sources(sources_dir)
        project = os.path.join(tmp, "project.json")
        with open(project, "w") as f:
            json.dump(make_project(), f)

        handler = functools.partial(QuietHandler, directory=sources_dir)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            lists = {"files": {n: {"url": "sources/%s.wav" % n} for n in names},
                     "http": {n: {"url": "http://127.0.0.1:%d/%s.wav" % (server.server_address[1], n)}
                              for n in names}}
            for origin, listing in lists.items():
                sources = os.path.join(tmp, origin + ".json")
                with open(sources, "w") as f:
                    json.dump(listing, f)
                for kind in ("mix", "musicians", "takes"):
                    outs = {}
                    for side, command in (("reference", args.reference), ("other", args.other)):
                        outs[side] = os.path.join(tmp, side, origin, kind)
                        os.makedirs(outs[side])
                        problem = run_export(command, project, sources, kind, outs[side])
                        if problem:
                            failures.append("%s, %s from %s: %s" % (side, kind, origin, problem))
                    expected, got = hashes(outs["reference"]), hashes(outs["other"])
                    if not expected:
                        failures.append("%s from %s: the reference wrote nothing" % (kind, origin))
                    for name in sorted(set(expected) | set(got)):
                        if expected.get(name) == got.get(name):
                            print("same      %s  %s from %s: %s" % (expected[name][:16], kind, origin, name))
                        else:
                            failures.append("%s from %s: %s is %s, expected %s" % (
                                kind, origin, name, got.get(name, "missing"), expected.get(name, "missing")))
        finally:
            server.shutdown()
            server.server_close()

    for failure in failures:
        print("DIFFERENT " + failure)
    if failures:
        return 1
    print("same bytes: %s and %s" % (args.reference, args.other))
    return 0


if __name__ == "__main__":
    sys.exit(main())
