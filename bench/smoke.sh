#!/usr/bin/env bash
# The benchmark's 1 MiB HEX round trip, run once each way, as a check of the
# path the bytes take (never of a time):
#   - a host whose Device offers the bulk store gets runs through
#     setBufferBlock and not one setBufferData;
#   - a host whose Device overrides setBufferData alone gets one setBufferData
#     per byte and no setBufferBlock;
# and both outputs hold the input's bytes.
#   bench/smoke.sh [BUILD_DIR]   (a configured build; its targets are built)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
cmake --build "$build" --target KvJniIsp drev_jar bench_hex_round_trip >/dev/null
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 1048576 /dev/urandom >"$work/in.bin"
objcopy -I binary -O ihex "$work/in.bin" "$work/in.hex"
host=(java "-Djava.library.path=$build/lib" "-Dkvisp.home=$build/bench/home"
  -cp "$build/share/kvisp/bin/drev.jar:$build/bench/hex-round-trip.jar" HexRoundTrip)

fail() { echo "bench smoke: $*" >&2; exit 1; }
for way in bulk per-byte; do
  stores=$("${host[@]}" --host "$way" KVB01M "$work/in.hex" "$work/$way.hex") || fail "the $way host failed"
  case $way in
    bulk) expected="stores: setBufferData 0, setBufferBlock 16" ;;  # 1 MiB in runs of 64 KiB
    per-byte) expected="stores: setBufferData 1048576, setBufferBlock 0" ;;
  esac
  [[ "$stores" == "$expected" ]] || fail "the $way host saw \"$stores\", expected \"$expected\""
  objcopy -I ihex -O binary "$work/$way.hex" "$work/$way.bin"
  cmp -s "$work/$way.bin" "$work/in.bin" || fail "the $way host's output does not hold the input"
done
echo "bench smoke: the bulk store is used when offered and only then"
