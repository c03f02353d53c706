#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs every test.
#   scripts/test.sh [BUILD_DIR] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
shift || true

bash scripts/install-deps.sh
jobs=$(nproc)
werror=OFF
[[ "${CI:-}" == true ]] && werror=ON
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=$werror "$@"
cmake --build "$build" -j "$jobs"
# Most tests wait on lines and simulated targets rather than compute: two at a
# time per core keeps the cores busy.
ctest --test-dir "$build" --output-on-failure -j "$((jobs * 2))"

# The Windows DLLs, cross-built, and their tests under Wine.
bash scripts/test-windows.sh "$build"
