#!/usr/bin/env python3
"""The long-session reference (bench/run.sh --long): two tracks of 130 minutes
at 96 kHz, so every output passes 4 GiB and is RF64, one of them playing an
RF64 source of the same length.

Track 1 plays a short RIFF source end to end in regions that tile the
timeline after a leading silence; track 2 plays the long RF64 source (a short
segment repeated) in two halves, with a third region overlapping them that
drives the mix into clipping. The stems and the mix are exported once each
by tavri-export (wall time, peak RSS) and read back by rf64.py, every sample
compared with what an oracle of the bench's own computes from the project and
the sources' bytes: the same float arithmetic, in the same order, as the
export's documented model. Because both sources repeat, the oracle computes
each distinct stretch of output once. The reference 48-track project p48 is
exported alongside, so the throughput (bytes of sources read plus bytes
written, per second) compares with it.

Sources stay in bench/work/long/ (about 4.5 GB, git-ignored) for the next run;
the outputs are removed once they are checked.
"""

import array
import json
import os
import shutil
import statistics
import sys

import gen
import rf64

HERE = os.path.dirname(os.path.abspath(__file__))
MB = 1e6

RATE = 96000
MINUTES = 130
LENGTH = MINUTES * 60 * RATE
TILE = 4 * RATE       # the short source, played whole by each tiling region
LOOP = 3 * RATE       # the segment the long source repeats
CHUNK = 12 * RATE     # checked a stretch at a time: a multiple of both, so stretches repeat
LEAD = TILE // 2      # track 1's leading silence
SCALE = 2.0 ** -31    # the readers' int-to-float step (exact)


def f32(values):
    """Rounds each value to single precision (one rounding of an exact double:
    products and sums of two floats are exact in a double)."""
    return array.array("f", values)


def noise(frames, channels, seed, amplitude):
    """Packed 24-bit frames of deterministic noise within +-amplitude of full scale."""
    import random
    rng = random.Random(seed)
    top = int(amplitude * (1 << 23))
    return rf64.pack24([rng.randint(-top, top) << 8 for _ in range(frames * channels)])


def layout():
    t1 = [{"source": "tile", "start_time": 0, "offset": -LEAD, "length": LEAD + TILE, "name": "Tile 0"}]
    start = LEAD + TILE
    while start < LENGTH:
        t1.append({"source": "tile", "start_time": start, "offset": 0, "length": TILE, "name": "Tile %d" % len(t1)})
        start += TILE
    half = LENGTH // 2
    t2 = [
        {"source": "long", "start_time": 0, "offset": 0, "length": half, "name": "First half"},
        # Past the timeline's end and the source's.
        {"source": "long", "start_time": half, "offset": half, "length": half + 2 * LOOP, "name": "Second half"},
        # Overlaps the first, a little out of phase with it: loud enough to clip in the mix.
        {"source": "long", "start_time": 100 * LOOP, "offset": 7 * LOOP + 1000, "length": 10 * LOOP, "name": "Double"},
    ]
    tracks = {
        "t1": {"name": "Tiles", "volume": 0.75, "trackOrder": 0, "musicianName": "Ann", "instrument": "Keys", "regions": t1},
        "t2": {"name": "Take", "volume": 0.875, "trackOrder": 1, "musicianName": "Bo", "instrument": "Bass", "regions": t2},
    }
    return {"project": {"name": "Long", "sample_rate": RATE, "length": LENGTH}, "tracks": tracks}


def generate(folder):
    """The project and its two sources, once (a stamp file marks a complete folder)."""
    stamp = {"minutes": MINUTES, "rate": RATE, "tile": TILE, "loop": LOOP, "version": 2}
    stamp_file = os.path.join(folder, "stamp.json")
    if os.path.exists(stamp_file):
        with open(stamp_file) as f:
            if json.load(f) == stamp:
                return
    sources = os.path.join(folder, "sources")
    os.makedirs(sources, exist_ok=True)
    print("long: writing the sources (about 4.5 GB) ...", file=sys.stderr, flush=True)
    rf64.write_riff(os.path.join(sources, "tile.wav"), 2, RATE, noise(TILE, 2, 1, 0.3))
    rf64.write_rf64(os.path.join(sources, "long.wav"), 2, RATE, LENGTH + LOOP, noise(LOOP, 2, 2, 0.5))
    with open(os.path.join(folder, "project.json"), "w") as f:
        json.dump(layout(), f)
    with open(os.path.join(folder, "sources.json"), "w") as f:
        json.dump({k: {"url": "sources/%s.wav" % k} for k in ("tile", "long")}, f)
    with open(stamp_file, "w") as f:
        json.dump(stamp, f)


# --------------------------------------------------------------------------
# The oracle

class Source:
    """A stored source as the bench's reader sees it, read a range at a time."""

    def __init__(self, path, period):
        self.info = rf64.read_info(path)
        if (self.info.format_tag, self.info.bits, self.info.channels) != (1, 24, 2):
            raise rf64.WavError("%s: expected 24-bit stereo PCM" % path)
        self.frames = self.info.frames
        self.period = period

    def samples(self, first, count):
        """Interleaved floats of frames [first, first + count), as the readers decode them."""
        with open(self.info.path, "rb") as f:
            f.seek(self.info.data_offset + 6 * first)
            raw = f.read(6 * count)
        return [v * SCALE for v in rf64.unpack24(raw)]


def spans(region, source_frames, start, end):
    """(timeline start, source start, count) of the region's audio inside [start, end)."""
    lead = max(0, -region["offset"])
    src = max(0, region["offset"])
    count = min(region["length"] - lead, source_frames - src)
    first = max(region["start_time"] + lead, start)
    last = min(region["start_time"] + lead + count, end, LENGTH)
    if last <= first:
        return None
    return first, src + (first - region["start_time"] - lead), last - first


def pack(mixed):
    """Clip and round as the writer does: to the 32-bit range in double precision, half to even, top 24 bits."""
    out = []
    for v in mixed:
        if v <= -1.0:
            out.append(-(1 << 31))
        elif v >= 1.0:
            out.append((1 << 31) - 1)
        else:
            out.append(round(v * 2147483647.0))
    return rf64.pack24(out)


class Oracle:
    """Expected bytes of an output (the tracks it sums, in order) a stretch at a time."""

    def __init__(self, project, tracks, sources):
        self.tracks = [(f32([project["tracks"][t]["volume"]])[0], project["tracks"][t]["regions"]) for t in tracks]
        self.sources = sources
        self.known = {}

    def stretch(self, start, end):
        parts = []
        for volume, regions in self.tracks:
            for r in regions:
                source = self.sources[r["source"]]
                span = spans(r, source.frames, start, end)
                if span:
                    at, src, count = span
                    parts.append((r["source"], src % source.period, at - start, count, volume))
        key = (end - start, tuple(parts))
        if key not in self.known:
            self.known[key] = self.compute(start, end, parts)
        return self.known[key]

    def compute(self, start, end, parts):
        # One source period holds every phase, so the first period stands for all.
        mixed = f32([0.0] * (2 * (end - start)))
        for source_id, phase, at, count, volume in parts:
            values = self.sources[source_id].samples(phase, count)
            scaled = f32([v * volume for v in values])
            lo = 2 * at
            mixed[lo:lo + 2 * count] = f32([a + b for a, b in zip(mixed[lo:lo + 2 * count], scaled)])
        return pack(mixed)


def check_output(path, oracle):
    """None when the file is a 24-bit stereo WAV at the project's rate holding
    exactly the oracle's samples; otherwise what differs."""
    try:
        info = rf64.read_info(path)
    except rf64.WavError as e:
        return str(e)
    if (info.format_tag, info.bits, info.channels, info.rate) != (1, 24, 2, RATE):
        return "format %s" % ((info.format_tag, info.bits, info.channels, info.rate),)
    if info.frames != LENGTH:
        return "%d frames instead of %d" % (info.frames, LENGTH)
    if (os.path.getsize(path) - 8 > rf64.UNKNOWN_32) != (info.form == "RF64"):
        return "%s form for %d bytes" % (info.form, os.path.getsize(path))
    with open(path, "rb") as f:
        f.seek(info.data_offset)
        for start in range(0, LENGTH, CHUNK):
            end = min(LENGTH, start + CHUNK)
            got = f.read(6 * (end - start))
            if got != oracle.stretch(start, end):
                return "samples differ in frames %d-%d (%.1f s)" % (start, end, start / RATE)
    return None


# --------------------------------------------------------------------------
# The runs

def region_bytes(project, source_frames):
    """Bytes of source samples the regions read: what an export must read at least once."""
    total = 0
    for track in project["tracks"].values():
        for r in track["regions"]:
            span = spans(r, source_frames[r["source"]], 0, project["project"]["length"])
            total += 6 * span[2] if span else 0
    return total


def free_bytes(folder):
    st = os.statvfs(folder)
    return st.f_bavail * st.f_frsize


def run(exe, timed, clear, files_under, floor_command, p48_runs, minutes=MINUTES):
    """Runs the long reference and the p48 reference; returns the report's lines.
    Fewer minutes (a multiple of one) make a short rehearsal of the same checks."""
    global MINUTES, LENGTH
    MINUTES, LENGTH = minutes, minutes * 60 * RATE
    folder = os.path.join(HERE, "work", "long" if minutes == 130 else "long-%dm" % minutes)
    os.makedirs(folder, exist_ok=True)
    needed = 3 * 6 * LENGTH + (0 if os.path.exists(os.path.join(folder, "stamp.json")) else 6 * LENGTH)
    if free_bytes(folder) < needed:
        return ["long: needs %.0f GB free next to bench/work/long (has %.0f GB)" % (needed / 1e9, free_bytes(folder) / 1e9)]
    generate(folder)
    with open(os.path.join(folder, "project.json")) as f:
        project = json.load(f)
    sources = {"tile": Source(os.path.join(folder, "sources", "tile.wav"), TILE),
               "long": Source(os.path.join(folder, "sources", "long.wav"), LOOP)}
    long_read = region_bytes(project, {k: s.frames for k, s in sources.items()})

    # The reference: p48's stems and mix, as the short suite makes them.
    p48 = os.path.join(HERE, "work", "p48")
    gen.generate(p48, "Bench", 48, 300.0, seed=48)
    with open(os.path.join(p48, "project.json")) as f:
        p48_project = json.load(f)
    with open(os.path.join(p48, "layout.json")) as f:
        p48_read = region_bytes(p48_project, {k: v["frames"] for k, v in json.load(f)["sources"].items()})

    out = os.path.join(folder, "out")
    lines = ["", "Long session: 2 tracks x %d min at %d Hz; sources: %s (%s, %.0f MB), %s (%s, %.0f MB)"
             % (MINUTES, RATE, "tile", sources["tile"].info.form, os.path.getsize(sources["tile"].info.path) / MB,
                "long", sources["long"].info.form, os.path.getsize(sources["long"].info.path) / MB),
             "  %-22s %9s %10s %9s %12s %8s  %s" % ("", "wall s", "read MB", "written", "MB/s moved", "peak MB", "check")]
    results = {}
    for kind, target, outputs in (("stems", "musicians", [("_Track_1_", ["t1"]), ("_Track_2_", ["t2"])]),
                                  ("mix", "mix", [("_Mix", ["t1", "t2"])])):
        walls = []
        for _ in range(p48_runs):
            clear(out)
            wall, rss, _, code = timed([exe, "-q", "-s", os.path.join(p48, "sources.json"), "-t", target,
                                        os.path.join(p48, "project.json"), out])
            walls.append(wall)
        written = sum(os.path.getsize(p) for p in files_under(out))
        ref = (p48_read + written) / statistics.median(walls)
        lines.append("  %-22s %9.2f %10.0f %9.0f %12.0f %8.0f  %s"
                     % ("p48 " + kind, statistics.median(walls), p48_read / MB, written / MB, ref / MB, rss / MB,
                        "median of %d" % p48_runs))

        clear(out)
        # As for p48, whose sources the runs before keep cached: the long one is read once first.
        for source in sources.values():
            with open(source.info.path, "rb") as f:
                while f.read(1 << 24):
                    pass
        said = os.path.join(folder, "said.txt")
        wall, rss, _, code = timed([exe, "-q", "-s", os.path.join(folder, "sources.json"), "-t", target,
                                    os.path.join(folder, "project.json"), out], output=said)
        files = files_under(out)
        written = sum(os.path.getsize(p) for p in files)
        verdicts = []
        if code != 0:
            verdicts.append("exit code %d" % code)
        with open(said, errors="replace") as f:
            # The export's own lines about its sources (one it could not read, and why).
            notes = [line.strip() for line in f if line.startswith("Source ")]
        for marker, tracks in outputs:
            found = [p for p in files if marker in os.path.basename(p)]
            if len(found) != 1:
                verdicts.append("%s: %d files" % (marker.strip("_"), len(found)))
                continue
            problem = check_output(found[0], Oracle(project, tracks, sources))
            verdicts.append("%s sample-exact" % rf64.read_info(found[0]).form if problem is None else problem)
        moved = (long_read + written) / wall
        ok = code == 0 and all(v.endswith("sample-exact") for v in verdicts)
        sizes = [os.path.getsize(p) for p in files]
        clear(out)
        # Past the system's dirty-page limit, writing waits for the disk: the same bytes by dd.
        floor = timed(floor_command(sizes, out))[0]
        results[kind] = {"ratio": ref / moved, "rss": rss, "ok": ok, "floor": wall / floor}
        lines.append("  %-22s %9.2f %10.0f %9.0f %12.0f %8.0f  %s"
                     % ("long " + kind, wall, long_read / MB, written / MB, moved / MB, rss / MB, "; ".join(verdicts)))
        lines += ["      tavri-export: " + note for note in notes]
        lines.append("  %-22s %9.2f %10s %9.0f %12s %8s  %s" % ("  disk floor (dd)", floor, "", written / MB, "", "",
                                                                "long %s / floor %.2f" % (kind, wall / floor)))
        clear(out)

    lines += ["", "Goals (long):"]
    for kind, r in results.items():
        lines.append("  %-5s %-40s %8.2f  (goal <= 1.2)  %s" % (kind, "p48 throughput / long throughput", r["ratio"],
                                                                 "met" if r["ratio"] <= 1.2 else "NOT met"))
        lines.append("  %-5s %-40s %8.0f  (goal < 64)  %s" % (kind, "peak RSS, MB", r["rss"] / MB,
                                                              "met" if r["rss"] < 64 * MB else "NOT met"))
        lines.append("  %-5s %-40s %8s  %s" % (kind, "every output sample-exact", "", "met" if r["ok"] else "NOT met"))
        lines.append("  %-5s %-40s %8.2f  (for the figures above: its disk floor)" % (kind, "long / disk floor (dd)", r["floor"]))
    shutil.rmtree(out, ignore_errors=True)
    return lines
