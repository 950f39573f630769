#!/usr/bin/env python3
"""The export as a user runs it: the real app against tavri-export.

The real app (a Release build) on an Xvfb display of its own, with an isolated
HOME, shows a bench page on the local endpoint (the e2e harness's server on
127.0.0.1:5173). Each run the page first empties the app's source cache (not
timed), then sends "exportProject" with the reference project's sources (served
over HTTP by serve.py) and "prepareFile" for all stems, and times them from the
first call to the last reply. tavri-export does the same fetch and render
(-s sources-http.json -t musicians) into the same file system, timed from
process start to exit. Both run in sessions of their own and alternate in
order run by run. Printed: medians, the per-run ratios and their median, the
CPU time of each side (the app's with its web engine's processes), which a
busy machine disturbs far less than wall time, and whether both wrote the same
bytes (SHA-256 of all stems).

    python3 bench/app_path.py --binary build-bench/app/tavri --exe build-bench/cli/tavri-export \\
        --juce-js .cache/juce/modules/juce_gui_extra/native/javascript [--runs 5] [--quick]
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import bench  # noqa: E402
import gen  # noqa: E402
from harness import Context, Display, Failure, wait_for  # noqa: E402

GOAL = 1.15


def log(*args):
    print(*args, file=sys.stderr, flush=True)


TICKS = os.sysconf("SC_CLK_TCK")


def session_usage(sid):
    """CPU seconds (user + system) and minor page faults so far of the live processes of a
    session: the app and its web engine's processes."""
    ticks, faults = 0, 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == sid:
            ticks += int(fields[11]) + int(fields[12])
            faults += int(fields[7])
    return ticks / TICKS, faults


def run_cli(exe, sources, project, out):
    """Wall seconds, CPU seconds, and the seconds from its start of work to its last file as
    it reports them. Started in a session of its own, as the harness starts the app, so the
    scheduler treats both alike."""
    bench.clear(out)
    start = time.perf_counter()
    proc = subprocess.Popen([exe, "-s", sources, "-t", "musicians", project, out],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    text = proc.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit("tavri-export exited %d: %s" % (proc.returncode, text[-500:]))
    def figure(pattern):
        found = re.search(pattern, text)
        return float(found.group(1)) if found else float("nan")

    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "faults": usage.ru_minflt, "inside": figure(r"\(([\d.]+) s in all\)"),
            "fetch": figure(r"Fetched \d+ of \d+ sources in ([\d.]+) s"), "render": figure(r"Wrote .*, in ([\d.]+) s \(")}


def page_step(ctx, kind, step):
    ctx.site.commands.append(step)
    return wait_for(lambda: next((r["data"] for r in ctx.site.reports_of(kind) if r["data"]["id"] == step["id"]), None),
                    600, "the bench page's %s step %d" % (kind, step["id"]))


def run_app(ctx, app, step_id, sources, project, out):
    bench.clear(out)
    os.makedirs(out)
    # Emptying the cache deletes the last run's sources: not part of this run.
    page_step(ctx, "emptied", {"id": step_id, "kind": "empty"})
    cpu, faults = session_usage(app.proc.pid)
    data = page_step(ctx, "bench", {"id": step_id, "kind": "run", "sources": sources, "project": project})
    cpu_after, faults_after = session_usage(app.proc.pid)
    data["cpu"], data["faults"] = cpu_after - cpu, faults_after - faults
    report = data["report"] or {}
    if data["filled"] is not None or data["prepared"] is not None or report.get("status") != "ready":
        raise SystemExit("the app's run %d did not end ready: %s" % (step_id, json.dumps(data)[:800]))
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the app (a Release build)")
    parser.add_argument("--exe", required=True, help="tavri-export")
    parser.add_argument("--juce-js", required=True, help="JUCE's juce_gui_extra/native/javascript folder")
    parser.add_argument("--runs", type=int, help="paired runs (default 5, quick 2)")
    parser.add_argument("--quick", action="store_true", help="the small project (8 x 1 min) instead of p16")
    args = parser.parse_args()
    name, tracks, seconds = bench.QUICK[0] if args.quick else bench.FULL[0]
    runs = args.runs or (2 if args.quick else 5)
    args.binary, args.exe, args.juce_js = (os.path.abspath(p) for p in (args.binary, args.exe, args.juce_js))
    args.artifacts = os.path.join(HERE, "work", "app-artifacts")
    args.drop_target = None
    args.installed_root = None

    folder = os.path.join(HERE, "work", name)
    log("== %s: %d tracks x %g s: generating (once) ..." % (name, tracks, seconds))
    gen.generate(folder, "Bench", tracks, seconds, seed=tracks)
    with open(os.path.join(folder, "project.json")) as f:
        project = json.load(f)
    with open(os.path.join(folder, "sources.json")) as f:
        source_ids = list(json.load(f))
    project_file = os.path.join(folder, "project.json")

    server, port = bench.start_server(os.path.join(folder, "sources"))
    display = Display()
    ctx = None
    try:
        ctx = Context(args, display, "bench-app-path")
        sources = {k: {"url": "http://127.0.0.1:%d/%s.wav" % (port, k)} for k in source_ids}
        sources_file = os.path.join(ctx.workdir, "sources-http.json")
        with open(sources_file, "w") as f:
            json.dump(sources, f)
        # Both write into the same file system: the app into its HOME's download folder.
        app_out = os.path.join(ctx.home, "Music", "Tavri")
        cli_out = os.path.join(ctx.workdir, "cli-out")

        ctx.set_flags("localhost.txt")
        ctx.serve("bench-app-path.html")
        app = ctx.start_app()
        app.find_window(60)

        app_runs, cli_runs, ratios = [], [], []
        sums = {}
        for run in range(runs):
            log("-- run %d/%d" % (run + 1, runs))
            order = ("app", "cli") if run % 2 == 0 else ("cli", "app")
            for who in order:
                if who == "app":
                    data = run_app(ctx, app, run + 1, sources, project, app_out)
                    app_runs.append(data)
                else:
                    cli_runs.append(run_cli(args.exe, sources_file, project_file, cli_out))
            ratios.append(app_runs[-1]["totalMs"] / 1000 / cli_runs[-1]["wall"])
            if run == 0:
                sums = {"app": bench.checksum(bench.files_under(app_out)),
                        "cli": bench.checksum(bench.files_under(cli_out))}
        bench.clear(app_out, cli_out)
        failures = [line for line in app.lines() if "failed" in line or "Refused" in line]
        close_problem = None
        closing = time.perf_counter()
        try:
            app.close(timeout=60)
            closed = time.perf_counter() - closing
        except Failure as e:
            # The figures stand; the app's own lines are kept for a look.
            close_problem = str(e)
            shutil.copy(app.stdout_path, os.path.join(HERE, "work", "app-path-stdout.txt"))
    finally:
        if ctx is not None:
            ctx.close()
        display.close()
        server.terminate()
        server.wait()
        shutil.rmtree(args.artifacts, ignore_errors=True)

    def median(values):
        return statistics.median(values)

    def spread(values):
        return "%.2f-%.2f" % (min(values), max(values))

    app_total = [d["totalMs"] / 1000 for d in app_runs]
    app_fetch = [d["fetchMs"] / 1000 for d in app_runs]
    app_render = [d["renderMs"] / 1000 for d in app_runs]
    ratio = median(ratios)
    print()
    print("%s: %d tracks x %.0f s, %d sources over HTTP, all stems; %d paired runs (order alternating)"
          % (name, tracks, seconds, len(source_ids), runs))
    print("  %-44s %8s  %s" % ("", "median s", "min-max"))
    print("  %-44s %8.2f  %s" % ("app: exportProject + prepareFile (page)", median(app_total), spread(app_total)))
    print("  %-44s %8.2f  %s" % ("  of which exportProject (fetch)", median(app_fetch), spread(app_fetch)))
    print("  %-44s %8.2f  %s" % ("  of which prepareFile (%d progress calls)" % app_runs[0]["progressCalls"],
                                 median(app_render), spread(app_render)))
    app_cpu = [d["cpu"] for d in app_runs]
    cli_wall = [r["wall"] for r in cli_runs]
    cli_inside = [r["inside"] for r in cli_runs]
    cli_cpu = [r["cpu"] for r in cli_runs]
    cli_fetch = [r["fetch"] for r in cli_runs]
    cli_render = [r["render"] for r in cli_runs]
    print("  %-44s %8.2f  %s" % ("tavri-export -s ... -t musicians (process)", median(cli_wall), spread(cli_wall)))
    print("  %-44s %8.2f  %s" % ("  of which its own fetch and render", median(cli_inside), spread(cli_inside)))
    print("  %-44s %8.2f  %s" % ("    fetch", median(cli_fetch), spread(cli_fetch)))
    print("  %-44s %8.2f  %s" % ("    render", median(cli_render), spread(cli_render)))
    print("  %-44s %8.2f  %s" % ("CPU s: the app and its web engine", median(app_cpu), spread(app_cpu)))
    print("  %-44s %8.2f  %s" % ("CPU s: tavri-export", median(cli_cpu), spread(cli_cpu)))
    print("  app / tavri-export, per run: wall %s; CPU %s"
          % (" ".join("%.2f" % r for r in ratios), " ".join("%.2f" % (a / c) for a, c in zip(app_cpu, cli_cpu))))
    print("  output SHA-256: app %s, tavri-export %s (%s)"
          % (sums["app"][:16], sums["cli"][:16], "same" if sums["app"] == sums["cli"] else "DIFFERENT"))
    if failures:
        print("  app lines naming a failure:\n    " + "\n    ".join(failures))
    print()
    print("  runs, s (app: fetch + render = page, CPU, minor faults | tavri-export: fetch + render, process, CPU, minor faults):")
    for a, c in zip(app_runs, cli_runs):
        print("    %5.2f + %5.2f = %5.2f, %5.2f, %7d | %5.2f + %5.2f, %5.2f, %5.2f, %7d"
              % (a["fetchMs"] / 1000, a["renderMs"] / 1000, a["totalMs"] / 1000, a["cpu"], a["faults"],
                 c["fetch"], c["render"], c["wall"], c["cpu"], c["faults"]))
    if close_problem:
        print("  THE APP DID NOT CLOSE (its stdout: bench/work/app-path-stdout.txt): " + close_problem)
    else:
        print("  the app closed %.1f s after its close request" % closed)
    print("Machine load (1 min) at the end: %.1f on %d cores" % (os.getloadavg()[0], os.cpu_count()))
    print("Goal: app / tavri-export wall time, median of the paired runs %.2f  (goal <= %g)  %s"
          % (ratio, GOAL, "met" if ratio <= GOAL else "NOT met"))
    return 0 if sums["app"] == sums["cli"] and not close_problem else 1


if __name__ == "__main__":
    sys.exit(main())
