#!/usr/bin/env python3
"""Renders a project's stems with sox alone: the pipeline a user would script.

For every track, each region is cut from its source (trim), moved to its place
on the timeline (pad), scaled by the track's volume and mixed (sox -m) over a
project-length silence into a 24-bit WAV file. Tracks run in parallel, as many
at once as --jobs says.
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys


def region_input(region, source_path, source_frames, project_length):
    """The sox input ("|sox ...") that plays one region, or None when it adds nothing."""
    offset, length, start = region["offset"], region["length"], region["start_time"]
    if length <= 0:
        return None
    dest_start = -offset if offset < 0 else 0
    source_start = offset if offset > 0 else 0
    count = min(length - dest_start, source_frames - source_start)
    delay = start + dest_start
    count = min(count, project_length - delay)
    if count <= 0 or delay < 0:
        return None
    return "|sox -V1 %s -p trim %ds %ds pad %ds 0s" % (source_path, source_start, count, delay)


def track_command(track, folder, layout, out_path):
    length, rate = layout["length"], layout["rate"]
    args = ["sox", "-V1", "-D", "-m",
            "-v", "1", "|sox -V1 -n -r %d -c 2 -b 24 -p trim 0s %ds" % (rate, length)]
    for region in track["regions"]:
        source = layout["sources"].get(region["source"])
        if source is None:
            continue
        path = os.path.join(folder, "sources", region["source"] + ".wav")
        given = region_input(region, path, source["frames"], length)
        if given:
            args += ["-v", repr(float(track["volume"])), given]
    return args + ["-b", "24", out_path, "trim", "0s", "%ds" % length]


def render(folder, out_folder, jobs):
    with open(os.path.join(folder, "project.json")) as f:
        project = json.load(f)
    with open(os.path.join(folder, "layout.json")) as f:
        layout = json.load(f)
    os.makedirs(out_folder, exist_ok=True)
    commands = [track_command(track, folder, layout, os.path.join(out_folder, track_id + ".wav"))
                for track_id, track in sorted(project["tracks"].items())]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda c: subprocess.run(c).returncode, commands))
    failed = sum(1 for r in results if r != 0)
    if failed:
        print("soxstems: %d of %d tracks failed" % (failed, len(commands)), file=sys.stderr)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", help="a generated project folder")
    parser.add_argument("out", help="where the stems go")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()
    return render(args.folder, args.out, args.jobs)


if __name__ == "__main__":
    sys.exit(main())
