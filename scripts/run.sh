#!/usr/bin/env bash
# Sets up, builds and starts the app.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
TAVRI_SKIP_TEST_PACKAGES=1 bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target tavri
exec build/app/tavri "$@"
