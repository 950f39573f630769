#!/usr/bin/env bash
# The engine built for arm64 and tested there: scripts/test-arm64.sh [folder] [x86 build folder]
#
# Cross-builds the engine alone (TAVRI_ENGINE_ONLY: tavri_audio, the parts of
# tavri_common it uses, tavri-export and their unit tests) with Debian's
# aarch64 cross compiler into build-arm64/, runs the unit tests under
# qemu-user, then renders one small project with the arm64 tavri-export and
# with the x86 build's (build/, built first by the caller) and compares every
# file's bytes. On arm64 none of the x86 fast paths exists, so this puts the
# plain fall-backs against the SSE2/SSSE3 code on the same data.
#
# Every test of the engine, tavri-export and the helpers they use runs here.
# Not built for arm64:
#   - the app, the web view and their tests, the end-to-end cases, the drop
#     target, and of tavri_common's tests those of the app's pieces (embedded
#     resources, image components, quit signals, the default URL handler):
#     this build has no window, web view or GTK;
#   - the fuzz runs and the sanitizer build: they run on this machine's build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build-arm64}
reference=${2:-build}

command -v qemu-aarch64 >/dev/null || { echo "test-arm64: qemu-aarch64 is missing: run scripts/setup.sh" >&2; exit 1; }
[ -x "$reference/cli/tavri-export" ] || { echo "test-arm64: no $reference/cli/tavri-export: build this machine's first (scripts/build.sh $reference)" >&2; exit 1; }

bash scripts/build.sh "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DTAVRI_ENGINE_ONLY=ON

ctest --test-dir "$build" --output-on-failure --timeout 900

python3 cli/tests/same_bytes.py --reference "$reference/cli/tavri-export" \
    --other "qemu-aarch64 $build/cli/tavri-export"
