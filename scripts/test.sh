#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests, the end-to-end runs of the
# real app under Xvfb, short fuzz runs of the WAV decoder and project parsing,
# the Debian package built, checked and tested as installed, the engine built
# for arm64 and tested under qemu-user, and the engine's tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh build

echo "== tests (release build): unit, end-to-end, short fuzz runs"
fuzz_filter=()
[ "${TAVRI_SKIP_FUZZ:-0}" = 1 ] && fuzz_filter=(-LE fuzz)
ctest --test-dir build --output-on-failure --timeout 900 -LE e2e "${fuzz_filter[@]}"
# The end-to-end cases drive a real X server and web engine on a machine that
# may be busy with other work; a case that fails is run once more (its first
# failure stays in the log above the rerun).
ctest --test-dir build --output-on-failure --timeout 900 -L e2e --repeat until-pass:2

if [ "${TAVRI_SKIP_PACKAGE:-0}" != 1 ]; then
    echo "== the Debian package: built, checked with lintian, tested as installed in a throwaway root"
    deb=$(bash scripts/package.sh build | tail -n 1)
    sudo_cmd=()
    [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" bash scripts/test-package.sh "$deb" build
fi

if [ "${TAVRI_SKIP_ARM64:-0}" != 1 ]; then
    echo "== the engine built for arm64: its tests under qemu-user, its exports the same bytes as this build's"
    bash scripts/test-arm64.sh build-arm64 build
fi

if [ "${TAVRI_SKIP_SANITIZERS:-0}" != 1 ]; then
    echo "== engine tests under AddressSanitizer + UndefinedBehaviorSanitizer"
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRI_SANITIZE=ON >/dev/null
    cmake --build build-asan --target tavri_common_tests tavri_audio_tests
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure --timeout 600 -R '^tavri_(common|audio)_tests\.'
fi

echo "== all tests passed"
