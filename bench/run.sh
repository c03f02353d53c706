#!/usr/bin/env bash
# HEX -> image -> HEX on random data of 1, 4 and 16 MiB: our JNI door (a Java
# host in a fresh JVM, its start included) against srec_cat and objcopy doing
# the same conversion, whole process against whole process, in the same run.
#   bench/run.sh [BUILD_DIR] [PAIRS]
# For each size and each peer, after one warm-up run of both, runs ours and
# the peer in turn PAIRS times (default 9): ours, peer, ours, peer, ... It
# prints the median wall time of each side and the median of the pair-by-pair
# ratios ours/peer, so that a slow spell of the machine weighs on both sides
# of a ratio alike. Every output is checked against the input's bytes before
# anything is timed. The clock is the shell's own.
set -euo pipefail
export LC_ALL=C  # a decimal point in the shell's clock and in awk
cd "$(dirname "$0")/.."

build=${1:-build-bench}
pairs=${2:-9}

for tool in java srec_cat objcopy; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target KvJniIsp drev_jar bench_hex_round_trip bench_jni_upcall >/dev/null
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours=(java "-Djava.library.path=$build/lib" "-Dkvisp.home=$build/bench/home"
  -cp "$build/share/kvisp/bin/drev.jar:$build/bench/hex-round-trip.jar" HexRoundTrip)

# The wall time of one run of a command, in microseconds, into `elapsed`.
elapsed=0
timed() {
  local start=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1
  elapsed=$((${EPOCHREALTIME/./} - start))
}

# The median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Ours and a peer in turn: "ours-seconds peer-seconds ratio", each a median.
paired() {  # part, input, peer command...
  local part=$1 in=$2 t_ours
  shift 2
  local ours_times=() peer_times=() ratios=()
  "${ours[@]}" "$part" "$in" "$work/ours.hex" >/dev/null 2>&1  # warm-up
  "$@" >/dev/null 2>&1
  for ((i = 0; i < pairs; i++)); do
    timed "${ours[@]}" "$part" "$in" "$work/ours.hex"
    t_ours=$elapsed
    timed "$@"
    ours_times+=("$t_ours")
    peer_times+=("$elapsed")
    ratios+=("$(awk -v a="$t_ours" -v p="$elapsed" 'BEGIN { print a / p }')")
  done
  printf '%.3f %.3f %.2f\n' \
    "$(printf '%s\n' "${ours_times[@]}" | median | awk '{ print $1 / 1e6 }')" \
    "$(printf '%s\n' "${peer_times[@]}" | median | awk '{ print $1 / 1e6 }')" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
}

same_bytes() {  # HEX file, reference binary
  srec_cat "$1" -intel -o "$work/check.bin" -binary && cmp -s "$work/check.bin" "$2"
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
  "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "java: $(java -version 2>&1 | head -n 1)"
echo "srec_cat: $(srec_cat -version | head -n 1)"
echo "objcopy: $(objcopy --version | head -n 1)"
echo "one setBufferData from native code (the loaders make one a byte): $("$build/bin/bench_jni_upcall" \
  "$build/share/kvisp/bin/drev.jar")"
echo "wall seconds, medians of $pairs pairs; ratios: the median of the pairs' ratios"
echo
printf '%-6s %9s %9s %14s %9s %9s %13s\n' size ours srec_cat ours/srec_cat ours objcopy ours/objcopy
for mib in 1 4 16; do
  bin=$work/r$mib.bin
  hex=$work/r$mib.hex
  part=$(printf 'KVB%02dM' "$mib")
  head -c $((mib * 1048576)) /dev/urandom >"$bin"
  objcopy -I binary -O ihex "$bin" "$hex"

  "${ours[@]}" "$part" "$hex" "$work/ours.hex"
  srec_cat "$hex" -intel -o "$work/srec.hex" -intel
  objcopy -I ihex -O ihex "$hex" "$work/objcopy.hex"
  for out in ours srec objcopy; do
    same_bytes "$work/$out.hex" "$bin" || { echo "bench: $out.hex of $mib MiB does not hold the input" >&2; exit 1; }
  done

  read -r a_srec t_srec r_srec < <(paired "$part" "$hex" srec_cat "$hex" -intel -o "$work/srec.hex" -intel)
  read -r a_objcopy t_objcopy r_objcopy < <(paired "$part" "$hex" objcopy -I ihex -O ihex "$hex" "$work/objcopy.hex")
  printf '%-6s %8ss %8ss %14s %8ss %8ss %13s\n' "${mib}MiB" "$a_srec" "$t_srec" "$r_srec" \
    "$a_objcopy" "$t_objcopy" "$r_objcopy"
done
