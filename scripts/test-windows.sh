#!/usr/bin/env bash
# The Windows DLLs, cross-built, and their tests under Wine:
#   scripts/test-windows.sh [LINUX_BUILD_DIR] [WINDOWS_BUILD_DIR]
# Builds only what the Windows tests need; the Linux build (default build/)
# gives kvisp-sim, the targets behind the simulated COM ports. Where the cross
# compiler or Wine cannot run, says why and skips.
set -euo pipefail
cd "$(dirname "$0")/.."

linux_build=$(realpath -m "${1:-build}")
build=${2:-build-win}

skip() {
  echo "Windows tests skipped: $*"
  exit 0
}
command -v i686-w64-mingw32-g++-posix >/dev/null ||
  skip "no i686-w64-mingw32 cross compiler (scripts/install-deps.sh installs g++-mingw-w64-i686)"

werror=OFF
[[ "${CI:-}" == true ]] && werror=ON
# Release, the build the README stages: without debug information the cross
# build takes about a third less time.
cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DKV_WERROR=$werror -DKV_LINUX_BUILD_DIR="$linux_build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target windows_tests

# Wine's prefix first, on its own, so that a machine where Wine cannot run
# says so here rather than as a skipped test.
prefix=$(realpath -m "$build/wine")
status=0
tests/win32/wine.sh "$prefix" init || status=$?
((status == 77)) && exit 0
((status == 0)) || exit $status
ctest --test-dir "$build" --output-on-failure -j 2
