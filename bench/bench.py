#!/usr/bin/env python3
"""Times tavri-export against the disk floor, a sox pipeline and curl.

For each reference project (generated once, deterministically, into
bench/work/) it runs, several times in turn, and prints medians side by side:
  - stems ("musicians") and mix exports: wall time, realtime factor (project
    seconds per wall second); the stems against the disk floor (the same bytes
    written to the same folder by dd from /dev/zero), the mix, which is bound
    by reading its sources, against the read floor (every source file read
    once, from the page cache, with one cat per core), paired run by run;
  - the same stems from a sox pipeline, and the ratio;
  - fetching the sources through the engine (tavri-export --fetch-only, the
    "exportProject" path) against curl with the same parallelism, both from a
    local HTTP server;
  - peak resident memory of every run (/usr/bin/time -v) against the model's
    lower bound: per track in flight one stereo float project-length buffer
    plus that track's decoded sources, on top of the process's own baseline.
"""

import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

import gen
import longrun

HERE = os.path.dirname(os.path.abspath(__file__))
MB = 1e6

FULL = [("p16", 16, 180.0), ("p48", 48, 300.0)]

# The outputs' checksums (see checksum()) as the engine first wrote them:
# speed work must keep every byte.
RECORDED_SUMS = {
    "q8": {"stems": "67860384293e45e9b6924724d2e3b857cd5faf74775f915e4bb358cfc263f327",
           "mix": "f5af0411de6ca0a1415637549ba000cf36b3b7d212f1293e0610903fa75bbac5"},
    "p16": {"stems": "ba3a0b39eedaa9c1c7eeb4055268bd32f72f10165800e9afd53325923df651b3",
            "mix": "c9a90620b388deedd48155668bdec73ecceb1dd38d2117d3e0f21ae92dc067d4"},
    "p48": {"stems": "7e884986b20bc8626336404092ceaedb770eb6c9a7270f8f52099ef57b0e249d",
            "mix": "23f877f1901d85d3043e3d34aca19c0e55685887eef359215181a5eed7613e81"},
}
QUICK = [("q8", 8, 60.0)]


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def timed(command, cwd=None, output=None):
    """Runs the command under /usr/bin/time -v: (wall seconds, peak RSS bytes, CPU seconds, exit code).
    All it prints goes to the file `output`, or only what it says on failure, to the log."""
    report = os.path.join(HERE, "work", ".time")
    start = time.perf_counter()
    with open(output or os.devnull, "wb") as out:
        done = subprocess.run(["/usr/bin/time", "-v", "-o", report] + command, cwd=cwd,
                              stdout=out, stderr=out if output else subprocess.PIPE)
    wall = time.perf_counter() - start
    with open(report) as f:
        text = f.read()
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) * 1024
    cpu = sum(float(re.search(r"%s time \(seconds\): ([\d.]+)" % k, text).group(1)) for k in ("User", "System"))
    if done.returncode != 0:
        if done.stderr is not None:
            said = done.stderr
        else:
            with open(output, "rb") as f:
                said = f.read()
        log("  ! %s exited %d: %s" % (command[0], done.returncode, said.decode(errors="replace").strip()[-500:]))
    return wall, rss, cpu, done.returncode


def clear(*folders):
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)
    # Every timed run starts with no dirty pages waiting to be written back.
    subprocess.run(["sync"])


def files_under(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, n) for n in names]
    return sorted(found)


def checksum(paths):
    """One SHA-256 over the files' names and bytes, in order."""
    import hashlib
    digest = hashlib.sha256()
    for path in paths:
        digest.update(os.path.basename(path).encode() + b"\0")
        with open(path, "rb") as f:
            while chunk := f.read(1 << 22):
                digest.update(chunk)
    return digest.hexdigest()


def read_floor_command(paths, jobs):
    """One cat per core over its share of the files (balanced by size), to /dev/null."""
    shares = [[] for _ in range(max(1, jobs))]
    loads = [0] * len(shares)
    for path in sorted(paths, key=os.path.getsize, reverse=True):
        k = loads.index(min(loads))
        shares[k].append(path)
        loads[k] += os.path.getsize(path)
    cats = ["cat %s >/dev/null &" % " ".join("'%s'" % p for p in share) for share in shares if share]
    return ["sh", "-c", "\n".join(cats + ["wait"])]


def floor_command(sizes, folder):
    lines = ["mkdir -p '%s'" % folder]
    lines += ["dd if=/dev/zero of='%s/f%03d.wav' bs=4M count=%d iflag=count_bytes status=none" % (folder, i, size)
              for i, size in enumerate(sizes)]
    return ["sh", "-c", "\n".join(lines)]


def max_difference_lsb(a, b, seconds):
    """Largest difference, in 24-bit steps, between two files over their first seconds."""
    import array
    samples = []
    for path in (a, b):
        raw = subprocess.run(["sox", path, "-t", "raw", "-e", "signed", "-b", "32", "-", "trim", "0", str(seconds)],
                             check=True, stdout=subprocess.PIPE).stdout
        values = array.array("i")
        values.frombytes(raw)
        samples.append(values)
    if len(samples[0]) != len(samples[1]):
        return None
    return max((abs(x - y) >> 8 for x, y in zip(*samples)), default=0)


class Stat:
    """Several runs of one figure."""

    def __init__(self):
        self.walls, self.rss, self.cpus = [], [], []

    def add(self, wall, rss, cpu):
        self.walls.append(wall)
        self.rss.append(rss)
        self.cpus.append(cpu)

    @property
    def cpu(self):
        return statistics.median(self.cpus)

    @property
    def wall(self):
        return statistics.median(self.walls)

    @property
    def peak(self):
        return statistics.median(self.rss)

    def spread(self):
        return "%.2f-%.2f" % (min(self.walls), max(self.walls))


def start_server(folder):
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "serve.py"), folder, "--limit", "3000"],
                              stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    return server, port


def bench_project(exe, name, tracks, seconds, runs, sox_runs, jobs, in_flight, out_root):
    folder = os.path.join(HERE, "work", name)
    log("== %s: %d tracks x %g s: generating (once) ..." % (name, tracks, seconds))
    gen.generate(folder, "Bench", tracks, seconds, seed=tracks)
    with open(os.path.join(folder, "layout.json")) as f:
        layout = json.load(f)
    with open(os.path.join(folder, "sources.json")) as f:
        local_sources = json.load(f)

    length, rate = layout["length"], layout["rate"]
    project_seconds = length / rate
    source_bytes = {k: os.path.getsize(os.path.join(folder, "sources", k + ".wav")) for k in layout["sources"]}

    outputs = os.path.join(out_root, name) if out_root else folder
    out_engine = os.path.join(outputs, "out-engine")
    out_floor = os.path.join(outputs, "out-floor")
    out_sox = os.path.join(outputs, "out-sox")
    fetch_curl = os.path.join(outputs, "fetch-curl")
    project = os.path.join(folder, "project.json")
    sources = os.path.join(folder, "sources.json")
    http_sources = os.path.join(folder, "sources-http.json")

    server, port = start_server(os.path.join(folder, "sources"))
    try:
        with open(http_sources, "w") as f:
            json.dump({k: {"url": "http://127.0.0.1:%d/%s.wav" % (port, k)} for k in local_sources}, f)
        urls = ["http://127.0.0.1:%d/%s.wav" % (port, k) for k in local_sources]

        base = Stat()
        stats = {k: Stat() for k in ("stems", "stems_floor", "sox", "mix", "mix_read", "fetch", "curl")}
        mix_ratios = []
        source_paths = [os.path.join(folder, "sources", k + ".wav") for k in layout["sources"]]
        # The read floor and the mix read from a warm page cache.
        subprocess.run(read_floor_command(source_paths, jobs), check=True)
        stem_sizes, mix_sizes = None, None
        difference = None
        sums = {}

        for run in range(runs):
            log("-- %s run %d/%d" % (name, run + 1, runs))
            base.add(*timed([exe, "--help"])[:3])

            clear(out_engine)
            wall, rss, cpu, code = timed([exe, "-q", "-s", sources, "-t", "musicians", project, out_engine])
            stats["stems"].add(wall, rss, cpu)
            stem_files = files_under(out_engine)
            stem_sizes = [os.path.getsize(p) for p in stem_files]
            if run == 0:
                sums["stems"] = checksum(stem_files)

            if run < sox_runs:
                clear(out_sox)
                stats["sox"].add(*timed([sys.executable, os.path.join(HERE, "soxstems.py"), folder, out_sox,
                                         "--jobs", str(jobs)])[:3])
                # trk00 has trackOrder 0, so its stem is the engine's "Bench_Track_1_..." file.
                first = [p for p in stem_files if os.path.basename(p).startswith("Bench_Track_1_")]
                if difference is None and first:
                    difference = max_difference_lsb(first[0], os.path.join(out_sox, "trk00.wav"), min(30, project_seconds))

            clear(out_floor, out_sox)
            stats["stems_floor"].add(*timed(floor_command(stem_sizes, out_floor))[:3])

            clear(out_engine, out_floor)
            stats["mix"].add(*timed([exe, "-q", "-s", sources, "-t", "mix", project, out_engine])[:3])
            mix_sizes = [os.path.getsize(p) for p in files_under(out_engine)]
            if run == 0:
                sums["mix"] = checksum(files_under(out_engine))

            clear(out_engine)
            stats["mix_read"].add(*timed(read_floor_command(source_paths, jobs))[:3])
            mix_ratios.append(stats["mix"].walls[-1] / stats["mix_read"].walls[-1])

            stats["fetch"].add(*timed([exe, "-q", "--fetch-only", "--fetch-timeout", "3000", "-s", http_sources])[:3])

            clear(fetch_curl)
            os.makedirs(fetch_curl)
            curl = ["curl", "-s", "-f", "--parallel", "--parallel-max", str(jobs)]
            for i, url in enumerate(urls):
                curl += ["-o", os.path.join(fetch_curl, "%03d.wav" % i), url]
            stats["curl"].add(*timed(curl)[:3])
            clear(fetch_curl)
    finally:
        server.terminate()
        server.wait()
        if out_root:
            shutil.rmtree(outputs, ignore_errors=True)

    # The model's lower bound: per track in flight, one stereo float buffer of
    # the project's length and the decoded (float) sources that track plays.
    buffer = length * 2 * 4
    per_track = sorted((sum(layout["sources"][s]["frames"] * layout["sources"][s]["channels"] * 4
                            for s in used) for used in layout["trackSources"].values()), reverse=True)
    model = in_flight * buffer + sum(per_track[:in_flight])
    bound = model + base.peak

    return {
        "name": name, "tracks": tracks, "seconds": project_seconds, "stats": stats, "base": base,
        "sources": len(source_bytes), "source_bytes": sum(source_bytes.values()),
        "stem_bytes": sum(stem_sizes or []), "mix_bytes": sum(mix_sizes or []),
        "model": model, "bound": bound, "sums": sums, "mix_ratios": mix_ratios, "difference": difference, "runs": runs, "sox_runs": sox_runs,
    }


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = re.search(r"model name\s*:\s*(.*)", f.read()).group(1)
    except (OSError, AttributeError):
        pass
    with open("/proc/meminfo") as f:
        mem = int(re.search(r"MemTotal:\s*(\d+)", f.read()).group(1)) / 1024 / 1024
    return "%d cores (%s), %.0f GiB RAM, %s %s" % (os.cpu_count(), model or platform.processor(), mem,
                                                    platform.system(), platform.release())


def report(results, jobs, in_flight):
    lines = ["", "Machine: " + machine(),
             "Medians of the runs (wall min-max in brackets); sox and curl run %d at once; "
             "memory bound counts %d track(s) in flight." % (jobs, in_flight)]
    goals = []
    for r in results:
        s = r["stats"]
        lines.append("")
        lines.append("%s: %d tracks x %.0f s, %d sources (%.0f MB), stems %.0f MB, mix %.0f MB; %d runs (sox %d)"
                     % (r["name"], r["tracks"], r["seconds"], r["sources"], r["source_bytes"] / MB,
                        r["stem_bytes"] / MB, r["mix_bytes"] / MB, r["runs"], r["sox_runs"]))
        head = "  %-26s %18s %7s %10s %13s %8s %9s" % ("", "wall s", "cpu s", "x realtime", "ratio", "peak MB", "RSS/bound")
        lines.append(head)

        def row(label, st, ratio_label="", ratio=None, bound=None):
            rtf = r["seconds"] / st.wall if st.wall > 0 else 0
            ratio_text = ("%s %.2f" % (ratio_label, ratio)) if ratio is not None else ""
            bound_text = ("%.2f" % (st.peak / bound)) if bound else ""
            lines.append("  %-26s %18s %7.2f %10.1f %13s %8.0f %9s"
                         % (label, "%.2f (%s)" % (st.wall, st.spread()), st.cpu, rtf, ratio_text, st.peak / MB, bound_text))

        stems_floor = s["stems"].wall / s["stems_floor"].wall
        sox_ratio = s["sox"].wall / s["stems"].wall if s["sox"].walls else None
        mix_read = statistics.median(r["mix_ratios"])
        fetch_ratio = s["fetch"].wall / s["curl"].wall
        row("stems: tavri-export", s["stems"], "floor", stems_floor, r["bound"])
        row("stems: disk floor (dd)", s["stems_floor"])
        if sox_ratio is not None:
            row("stems: sox pipeline", s["sox"], "/engine", sox_ratio)
        row("mix: tavri-export", s["mix"], "read", mix_read, r["bound"])
        row("mix: read floor (cat)", s["mix_read"])
        row("fetch: tavri-export", s["fetch"], "curl", fetch_ratio)
        row("fetch: curl", s["curl"])
        lines.append("  model bound %.0f MB + process baseline %.0f MB (--help) = %.0f MB"
                     % (r["model"] / MB, r["base"].peak / MB, r["bound"] / MB))
        lines.append("  mix / read floor, run by run: %s" % ", ".join("%.2f" % x for x in r["mix_ratios"]))
        for kind in ("stems", "mix"):
            got, recorded = r["sums"].get(kind), RECORDED_SUMS.get(r["name"], {}).get(kind)
            verdict = "no recorded sum" if recorded is None else ("same as recorded" if got == recorded else "DIFFERS from the recorded " + recorded[:16])
            lines.append("  %s SHA-256 %s: %s" % (kind, (got or "-")[:16], verdict))
        if r["difference"] is not None:
            lines.append("  track 1 stem, tavri-export vs sox, first 30 s: largest difference %d step(s) of 24 bits" % r["difference"])

        def goal(text, value, limit, smaller):
            met = value <= limit if smaller else value >= limit
            goals.append("  %-4s %-44s %8.2f  (goal %s %g)  %s"
                         % (r["name"], text, value, "<=" if smaller else ">=", limit, "met" if met else "NOT met"))

        goal("stems / disk floor", stems_floor, 1.5, True)
        goal("mix / read floor (median of pairs)", mix_read, 1.5, True)
        if sox_ratio is not None:
            goal("sox pipeline / stems", sox_ratio, 10, False)
        if r["tracks"] >= 48:
            goal("mix, x realtime", r["seconds"] / s["mix"].wall, 300, False)
        goal("fetch / curl", fetch_ratio, 1.3, True)
        goal("stems peak RSS / bound", s["stems"].peak / r["bound"], 1.2, True)
        goal("mix peak RSS / bound", s["mix"].peak / r["bound"], 1.2, True)
    lines += ["", "Goals:"] + goals
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="the tavri-export executable")
    parser.add_argument("--quick", action="store_true", help="one small project (8 x 1 min), two runs: checks the tools")
    parser.add_argument("--runs", type=int, help="runs per figure (default 3, quick 2)")
    parser.add_argument("--sox-runs", type=int, help="runs of the sox pipeline (default: as --runs, at most 2 on the 48-track project)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(), help="parallel sox tracks and curl transfers")
    parser.add_argument("--in-flight", type=int, default=1, help="tracks the engine renders at once (memory bound)")
    parser.add_argument("--only", help="comma-separated project names (p16, p48, q8)")
    parser.add_argument("--out-root", help="write every output under this folder instead of bench/work "
                        "(e.g. /dev/shm: takes the disk out of the figures); removed afterwards")
    parser.add_argument("--long", action="store_true", help="the long-session reference instead: 2 tracks x 130 min "
                        "at 96 kHz (RF64 outputs and source, about 18 GB of disk), against p48")
    parser.add_argument("--long-minutes", type=int, default=130, help="the long reference's length (a shorter rehearsal)")
    args = parser.parse_args()

    if args.long:
        os.makedirs(os.path.join(HERE, "work"), exist_ok=True)
        started = time.time()
        print("\n".join(["", "Machine: " + machine()]
                        + longrun.run(os.path.abspath(args.exe), timed, clear, files_under, floor_command, args.runs or 2,
                                    args.long_minutes)))
        print("\n(long reference took %.0f s)" % (time.time() - started))
        return 0

    projects = QUICK if args.quick else FULL
    if args.only:
        wanted = args.only.split(",")
        projects = [p for p in FULL + QUICK if p[0] in wanted]
    runs = args.runs or (2 if args.quick else 3)
    os.makedirs(os.path.join(HERE, "work"), exist_ok=True)

    started = time.time()
    results = []
    for name, tracks, seconds in projects:
        sox_runs = args.sox_runs if args.sox_runs is not None else (min(runs, 2) if tracks >= 48 else runs)
        results.append(bench_project(os.path.abspath(args.exe), name, tracks, seconds, runs, sox_runs,
                                     args.jobs, args.in_flight, args.out_root and os.path.abspath(args.out_root)))
    print(report(results, args.jobs, args.in_flight))
    if args.out_root:
        print("(outputs written under %s)" % args.out_root)
        try:
            os.rmdir(args.out_root)
        except OSError:
            pass
    print("\n(suite took %.0f s)" % (time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
