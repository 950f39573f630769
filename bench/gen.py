#!/usr/bin/env python3
"""Generates a reference project and its sources, deterministically.

A project is a folder holding project.json (the document the page sends as
"exportData"), layout.json (what the timing script needs to know: lengths,
which sources each track uses) and sources/<id>.wav: 48 kHz stereo 24-bit
recordings synthesised by sox. The same arguments always give the same bytes:
the layout comes from a seeded generator and sox synthesises without noise.

Each track has a long take and a short take, played by five regions with
positive and negative offsets, overlaps, a region that outruns its source and
one that runs past the end of the project.
"""

import argparse
import json
import os
import random
import subprocess
import sys

RATE = 48000
INSTRUMENTS = ["Bass", "Drums", "Keys", "Guitar", "Vocals", "Strings", "Brass", ""]
MUSICIANS = ["Ann", "Bo", "Cy", "Dee", "Eli", ""]


def layout(name, tracks, seconds, seed):
    rng = random.Random(seed)
    length = int(seconds * RATE)
    project = {"project": {"name": name, "sample_rate": RATE, "length": length}, "tracks": {}}
    sources = {}
    track_sources = {}

    def frac(x):
        return int(x * length)

    for t in range(tracks):
        track_id = "trk%02d" % t
        long_id, short_id = "%s_a" % track_id, "%s_b" % track_id
        sources[long_id] = {"frames": frac(0.65), "f1": 110 + 7 * t, "f2": 165 + 11 * t}
        sources[short_id] = {"frames": frac(0.40), "f1": 220 + 5 * t, "f2": 330 + 3 * t}
        jitter = lambda: rng.uniform(-0.01, 0.01)
        regions = [
            # Starts with half a second of silence (negative offset).
            {"source": long_id, "start_time": frac(0.02 + jitter()), "offset": -RATE // 2, "length": frac(0.30)},
            # Overlaps the first region.
            {"source": short_id, "start_time": frac(0.10 + jitter()), "offset": frac(0.10), "length": frac(0.15)},
            {"source": long_id, "start_time": frac(0.30 + jitter()), "offset": frac(0.25), "length": frac(0.30)},
            # Overlaps the region before it by about 5 %.
            {"source": short_id, "start_time": frac(0.55 + jitter()), "offset": frac(0.02), "length": frac(0.30)},
            # Outruns its source (offset + length > source) and the project's end.
            {"source": long_id, "start_time": frac(0.80 + jitter()), "offset": frac(0.50), "length": frac(0.25)},
        ]
        for i, r in enumerate(regions):
            r["name"] = "Region %d" % (i + 1)
        project["tracks"][track_id] = {
            "name": "Take %d" % (t + 1),
            "volume": round(rng.uniform(0.4, 1.0), 3),
            "trackOrder": t,
            "musicianName": MUSICIANS[t % len(MUSICIANS)],
            "instrument": INSTRUMENTS[t % len(INSTRUMENTS)],
            "regions": regions,
        }
        track_sources[track_id] = [long_id, short_id]
    return project, sources, track_sources


def synthesise(path, tone):
    tmp = path + ".part"
    subprocess.run(["sox", "-R", "-n", "-r", str(RATE), "-c", "2", "-b", "24", "-t", "wav", tmp,
                    "synth", "%ds" % tone["frames"], "sine", str(tone["f1"]), "sine", str(tone["f2"]),
                    "tremolo", "3", "40", "vol", "0.3"], check=True)
    os.replace(tmp, path)


def generate(folder, name, tracks, seconds, seed):
    project, sources, track_sources = layout(name, tracks, seconds, seed)
    stamp = {"name": name, "tracks": tracks, "seconds": seconds, "seed": seed, "rate": RATE, "version": 2}
    stamp_file = os.path.join(folder, "layout.json")
    if os.path.exists(stamp_file):
        with open(stamp_file) as f:
            if json.load(f).get("stamp") == stamp:
                return
    os.makedirs(os.path.join(folder, "sources"), exist_ok=True)
    for source_id, tone in sources.items():
        synthesise(os.path.join(folder, "sources", source_id + ".wav"), tone)
    with open(os.path.join(folder, "project.json"), "w") as f:
        json.dump(project, f, indent=1)
    # Local paths, relative to this folder; the timing script writes the http:// twin.
    with open(os.path.join(folder, "sources.json"), "w") as f:
        json.dump({k: {"url": "sources/%s.wav" % k} for k in sources}, f, indent=1)
    # Written last: its presence says the folder is complete.
    with open(stamp_file, "w") as f:
        json.dump({"stamp": stamp, "length": project["project"]["length"], "rate": RATE,
                   "sources": {k: {"frames": v["frames"], "channels": 2} for k, v in sources.items()},
                   "trackSources": track_sources}, f, indent=1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--name", default="Bench")
    parser.add_argument("--tracks", type=int, required=True)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    generate(args.folder, args.name, args.tracks, args.seconds, args.seed)


if __name__ == "__main__":
    sys.exit(main())
