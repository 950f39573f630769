#!/usr/bin/env bash
# The benchmark suite: builds tavri-export (Release, build-bench/), generates
# the reference projects into bench/work/ once, and prints the results table.
#   bash bench/run.sh            full run (16 x 3 min and 48 x 5 min, 3 runs each)
#   bash bench/run.sh --quick    one small project (8 x 1 min), two runs
#   bash bench/run.sh --long     2 tracks x 130 min at 96 kHz (RF64), against p48
#   bash bench/run.sh --app      p16's stems through the real app against tavri-export
#                                (bench/app_path.py; --quick, --runs N after it)
# Other options go to bench/bench.py (see --help there).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
for tool in sox curl python3 /usr/bin/time dd; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed (apt-get install sox curl time python3)" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ "${1:-}" = --app ]; then
    # The export through the real app against tavri-export (bench/app_path.py).
    shift
    cmake --build "$build" --target tavri tavri-export -j 2 >/dev/null
    exec python3 "$root/bench/app_path.py" --binary "$build/app/tavri" --exe "$build/cli/tavri-export" \
        --juce-js "$root/.cache/juce/modules/juce_gui_extra/native/javascript" "$@"
fi
cmake --build "$build" --target tavri-export -j 2 >/dev/null
exec python3 "$root/bench/bench.py" --exe "$build/cli/tavri-export" "$@"
