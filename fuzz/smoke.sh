#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a short time from its minimised corpus; any crash,
# leak, time-out or sanitizer report fails, and the input is kept in
# BUILD_DIR/fuzz-artifacts.
#   fuzz/smoke.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${1:?usage: fuzz/smoke.sh BUILD_DIR SECONDS}
seconds=${2:?usage: fuzz/smoke.sh BUILD_DIR SECONDS}

if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKV_BUILD_FUZZERS=ON -DKV_BUILD_TESTS=OFF -DKV_WERROR=ON >/dev/null
fi
cmake --build "$build" --target fuzz_hex_reader fuzz_elf_loader fuzz_serial_replies fuzz_can_lines fuzz_usb_replies \
  fuzz_ocd_answers
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/artifacts"
# Each target starts from its minimised corpus (fuzz/corpus/TARGET, kept from
# the long runs), copied so that the run adds nothing to the repository.
seed() {
  mkdir -p "$work/$1"
  cp "$root/fuzz/corpus/$1"/* "$work/$1/"
}

status=0
run() {
  local target=$1 maxLen=$2
  seed "$target"
  echo "== $target: $seconds s"
  if "$build/bin/$target" -max_total_time="$seconds" -max_len="$maxLen" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target-" "$work/$target" >"$work/$target.log" 2>&1; then
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$work/$target.log" || true
  else
    tail -n 40 "$work/$target.log"
    mkdir -p "$build/fuzz-artifacts"
    cp "$work"/artifacts/* "$build/fuzz-artifacts/" 2>/dev/null || true
    echo "$target failed; inputs kept in $build/fuzz-artifacts"
    status=1
  fi
}
# HEX lines are short: small inputs fuzz faster. ELF files need their headers and tables.
run fuzz_hex_reader 8192
run fuzz_elf_loader 131072
run fuzz_serial_replies 4096
run fuzz_can_lines 512
run fuzz_usb_replies 4096
run fuzz_ocd_answers 512
exit $status
