#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests, the end-to-end runs of the
# real app under Xvfb, short fuzz runs of the WAV decoder and project parsing,
# and the engine's tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh build

echo "== tests (release build): unit, end-to-end, short fuzz runs"
fuzz_filter=()
[ "${TAVRI_SKIP_FUZZ:-0}" = 1 ] && fuzz_filter=(-LE fuzz)
ctest --test-dir build --output-on-failure --timeout 900 "${fuzz_filter[@]}"

if [ "${TAVRI_SKIP_SANITIZERS:-0}" != 1 ]; then
    echo "== engine tests under AddressSanitizer + UndefinedBehaviorSanitizer"
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRI_SANITIZE=ON >/dev/null
    cmake --build build-asan --target tavri_common_tests tavri_audio_tests
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure --timeout 600 -R '^tavri_(common|audio)_tests\.'
fi

echo "== all tests passed"
