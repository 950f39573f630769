#!/usr/bin/env python3
"""What a large message from the page costs the app: the real app under its own
Xvfb, a page on the local endpoint posting project-like messages of growing size
(each followed by a small query), and the median time until that query is
answered. Messages up to the app's limit (1 MiB) are read and dispatched; larger
ones are dropped in the web engine's process. Prints one row per size.

    python3 bench/page_messages.py --binary build/app/tavri \
        --juce-js .cache/juce/modules/juce_gui_extra/native/javascript [--rounds 5]
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import Context, Display  # noqa: E402

LIMIT = 1 << 20
SIZES = [16 << 10, 256 << 10, LIMIT - 4096, 4 << 20, 40 << 20]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--juce-js", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.juce_js = os.path.abspath(args.juce_js)
    args.artifacts = os.path.join(os.getcwd(), "bench-artifacts")
    args.drop_target = None
    args.installed_root = None

    display = Display()
    ctx = Context(args, display, "bench-page-messages")
    try:
        ctx.set_flags("localhost.txt")
        ctx.site.commands.append({"sizes": SIZES, "rounds": args.rounds})
        ctx.serve("bench-page-messages.html")
        app = ctx.start_app()
        data = ctx.site.wait_report("bench", timeout=600)[0]["data"]
        print("%-12s %-10s %s" % ("message", "", "small query answered after (median of %d)" % args.rounds))
        print("%-12s %-10s %8.1f ms" % ("none", "", data["idle"]))
        for row in data["results"]:
            kind = "read" if row["bytes"] <= LIMIT else "dropped"
            print("%9.2f MiB %-10s %8.1f ms" % (row["bytes"] / float(1 << 20), kind, row["median"]))
        refused = sum(1 for line in app.lines() if line.startswith("Refused a message"))
        print("refusal lines: %d" % refused)
        app.close()
    finally:
        ctx.close()
        display.close()


if __name__ == "__main__":
    main()
