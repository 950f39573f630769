#!/usr/bin/env python3
"""End-to-end tests of the real tavri binary showing real pages.

The harness (harness.py) makes a private HOME with the case's flag files for
every case, serves the test pages (and JUCE's own frontend helper) on
127.0.0.1:5173 and 127.0.0.2:5173, starts the app on an Xvfb display of its
own, and the cases assert on what the pages report back (POST /report), on the
app's stdout, on files (against the audio oracle, oracle.py) and on
screenshots. Everything it starts it stops again, with bounded waits; a
watchdog ends a stuck case. The cases live in cases/, one module per area,
each with its own table CASES; this runner puts the tables together.

    run_e2e.py --binary build/app/tavri --juce-js <modules>/juce_gui_extra/native/javascript
               --artifacts build/e2e-artifacts [--installed-root ROOT] [--list] [case ...]
"""

import argparse
import importlib
import os
import signal
import sys
import time
import traceback

from harness import CASE_TIMEOUT_S, Context, Display, Failure

# One line per area; a module's cases run in the order of its table.
CASE_MODULES = [
    "cases.window",
    "cases.bridge",
    "cases.exports",
    "cases.export_faults",
    "cases.sources",
    "cases.trust",
    "cases.package",
    "cases.lifecycle",
    "cases.platform",
]


def all_cases(installed=False):
    """The cases of the build tree's app, or with installed those of the app installed from
    its package (modules marked INSTALLED, run by scripts/test-package.sh)."""
    cases, names = [], []
    for module in CASE_MODULES:
        module = importlib.import_module(module)
        names += [name for name, _ in module.CASES]
        if getattr(module, "INSTALLED", False) == installed:
            cases.extend(module.CASES)
    duplicates = sorted({name for name in names if names.count(name) > 1})
    if duplicates:
        raise SystemExit("case name(s) used twice: %s" % ", ".join(duplicates))
    return cases


# --------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary")
    parser.add_argument("--installed-root", help="a root holding the installed package: runs the installed app's "
                        "cases, --binary being what starts the root's /usr/bin/tavri")
    parser.add_argument("--juce-js")
    parser.add_argument("--artifacts", default=os.path.join(os.getcwd(), "e2e-artifacts"))
    parser.add_argument("--drop-target", help="tavri_drop_target (default: testing/ next to the app's folder)")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    CASES = all_cases(installed=bool(args.installed_root))

    if args.list:
        print(";".join(name for name, _ in CASES))
        return 0

    args.binary = os.path.abspath(args.binary)
    args.drop_target = os.path.abspath(args.drop_target or os.path.join(
        os.path.dirname(os.path.dirname(args.binary)), "testing", "tavri_drop_target"))
    args.juce_js = os.path.abspath(args.juce_js)
    args.installed_root = args.installed_root and os.path.abspath(args.installed_root)
    args.artifacts = os.path.abspath(args.artifacts)
    wanted = args.cases or [name for name, _ in CASES]
    unknown = set(wanted) - {name for name, _ in CASES}
    if unknown:
        print("unknown case(s): %s" % ", ".join(sorted(unknown)))
        return 2

    def watchdog(signum, frame):
        raise Failure("case exceeded %d s" % CASE_TIMEOUT_S)

    signal.signal(signal.SIGALRM, watchdog)
    display = Display()
    failed = []
    try:
        for name, function in CASES:
            if name not in wanted:
                continue
            ctx = Context(args, display, name)
            started = time.monotonic()
            signal.alarm(CASE_TIMEOUT_S)
            try:
                function(ctx)
                print("PASS %s (%.1f s)" % (name, time.monotonic() - started))
            except Exception as e:  # every failure is reported, then the next case runs
                failed.append(name)
                print("FAIL %s: %s" % (name, e))
                if not isinstance(e, Failure):
                    traceback.print_exc()
                # What the screen and the server saw, kept apart from a rerun's files.
                try:
                    shot = "failure-%d" % int(time.time())
                    ctx.screenshot(shot)
                    print("---- screen: %s-%s.png" % (name, shot))
                except Exception as shot_error:  # the display may be what failed
                    print("---- no screenshot: %s" % shot_error)
                if ctx.servers is not None:
                    print("---- page reports: %s" % [r.get("kind") for r in ctx.site.reports][-20:])
                    print("---- requests: %s" % ctx.site.requests[-20:])
                for app in ctx.apps:
                    code = app.proc.poll()
                    print("---- %s: %s" % (os.path.basename(app.stdout_path)[7:-4],
                                         "still running" if code is None else "exited with %d" % code))
                    print("---- stdout of %s:\n%s" % (os.path.basename(app.stdout_path), app.stdout()[-3000:]))
                    print("---- stderr of %s:\n%s" % (os.path.basename(app.stderr_path), app.stderr()[-2000:]))
            finally:
                signal.alarm(0)
                ctx.close()
            sys.stdout.flush()
    finally:
        display.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
