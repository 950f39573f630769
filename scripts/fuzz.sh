#!/usr/bin/env bash
# Builds a fuzz target (clang, libFuzzer, ASan+UBSan) in build-fuzz and runs it
# for the given number of seconds (default 30). Prints the runs and the
# crashes found; exits non-zero when there is a crash.
#   scripts/fuzz.sh [seconds] [wav|project]
#     wav      untrusted WAV bodies through the source decoder (default)
#     project  project JSON through parsing, naming and silent renders
# TAVRI_FUZZ_BUILD overrides the build folder; TAVRI_FUZZ_JOBS runs that many
# fuzzing processes side by side (default 1).
set -euo pipefail

seconds="${1:-30}"
kind="${2:-wav}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVRI_FUZZ_BUILD:-$root/build-fuzz}"
jobs="${TAVRI_FUZZ_JOBS:-1}"

case "$kind" in
    wav) seeds="$root/tavri_audio/fuzz/corpus"; corpus="$build/corpus"; crashes="$build/crashes" ;;
    project) seeds="$root/tavri_audio/fuzz/corpus-project"; corpus="$build/corpus-project"; crashes="$build/crashes-project" ;;
    *) echo "fuzz: unknown target '$kind' (wav or project)"; exit 2 ;;
esac
target="tavri_${kind}_fuzz"

mkdir -p "$build"
cmake -S "$root/tavri_audio/fuzz" -B "$build" -G Ninja \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build/configure.log" 2>&1 \
    || { cat "$build/configure.log"; exit 1; }
ninja -C "$build" -j2 "$target"

mkdir -p "$corpus" "$crashes"
log="$build/fuzz-$kind.log"

# New inputs go to the build's corpus; the seeds in the repo stay as they are.
# libFuzzer writes its per-job logs into the working folder: the build folder.
parallel=()
if [ "$jobs" -gt 1 ]; then parallel=(-jobs="$jobs" -workers="$jobs"); fi
status=0
(cd "$build" && "$build/$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
    -rss_limit_mb=2048 -timeout=10 "${parallel[@]}" -artifact_prefix="$crashes/" \
    "$corpus" "$seeds") > "$log" 2>&1 || status=$?

if [ "$jobs" -gt 1 ]; then cat "$build"/fuzz-[0-9]*.log >> "$log" 2>/dev/null || true; rm -f "$build"/fuzz-[0-9]*.log; fi

runs=$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s += $2} END {print s + 0}')
found=$(find "$crashes" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
echo "fuzz $kind: ${seconds}s, ${runs} executions, corpus $(ls "$corpus" | wc -l) inputs, ${found} crash/leak/timeout/oom files in $crashes"

if [ "$found" -gt 0 ] || [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    exit 1
fi
