#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a short time from the real-toolchain corpus; any crash,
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
mkdir -p "$work/hex" "$work/elf" "$work/replies" "$work/can" "$work/usb" "$work/artifacts"
find "$root/tests/corpus" \( -name '*.hex' -o -name '*.ihx' \) -exec cp {} "$work/hex/" \;
find "$root/tests/corpus" -name '*.elf' -exec cp {} "$work/elf/" \;
# Serial replies: an echoed read, a bare one, a blank check, a value.
printf ':050000040000000F00E8\r\n0000=00112233445566778899AABBCCDDEEFF\r\n' >"$work/replies/read"
printf '\r\n0100=0102\r\n0102=03' >"$work/replies/open-line"
printf ':050000040000000F01E7\r\n0123\r\n' >"$work/replies/blank"
printf ':03000003060000F4 3C.\r\n' >"$work/replies/value"
# CAN adapter answers: done, refused, transmitted, frames of both kinds, a status.
printf '\rz\r\a' >"$work/can/answers"
printf 't71020101\rT1FFFFFFF80102030405060708\rr7108\rt7130412345678ABCD\r' >"$work/can/frames"
printf 'F00\r7120401020304\r' >"$work/can/status"
# DFU answers: counts, then a status record, an address, an upload.
printf '\x06\x02\x00\x04\x00\x00\x00\x00\x05\x00' >"$work/usb/status"
printf '\x06\x02\x00\x02\x05\x00\x00\x00\x0a\x00' >"$work/usb/blank"
printf '\x06\x03\x00\x08\x0601FF\x09\x21\x0b\xff\x00\x00\x08\x10\x01' >"$work/usb/frame"

status=0
run() {
  local target=$1 corpus=$2 maxLen=$3
  echo "== $target: $seconds s"
  if "$build/bin/$target" -max_total_time="$seconds" -max_len="$maxLen" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target-" "$corpus" >"$work/$target.log" 2>&1; then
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
run fuzz_hex_reader "$work/hex" 8192
run fuzz_elf_loader "$work/elf" 131072
run fuzz_serial_replies "$work/replies" 4096
run fuzz_can_lines "$work/can" 512
run fuzz_usb_replies "$work/usb" 4096
exit $status
