#!/usr/bin/env bash
# HEX -> image -> HEX on random data of 1, 4 and 16 MiB: our JNI door (a Java
# host in a fresh JVM, its start included) against srec_cat and objcopy doing
# the same conversion, whole process against whole process, in the same run.
#   bench/run.sh [BUILD_DIR] [RUNS]
# Prints the median wall time of RUNS runs (default 5) of each command, after
# one warm-up, and the ratios ours/srec_cat and ours/objcopy. Every output is
# checked against the input's bytes before anything is timed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
runs=${2:-5}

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

# The median of RUNS wall times of a command, in seconds.
median() {
  local times=() start end
  "$@" >/dev/null 2>&1  # warm-up
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] / 1000 }'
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
echo
printf '%-6s %10s %10s %10s %14s %13s\n' size ours srec_cat objcopy ours/srec_cat ours/objcopy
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

  t_ours=$(median "${ours[@]}" "$part" "$hex" "$work/ours.hex")
  t_srec=$(median srec_cat "$hex" -intel -o "$work/srec.hex" -intel)
  t_objcopy=$(median objcopy -I ihex -O ihex "$hex" "$work/objcopy.hex")
  awk -v mib="$mib" -v a="$t_ours" -v s="$t_srec" -v o="$t_objcopy" \
    'BEGIN { printf "%-6s %9ss %9ss %9ss %14.2f %13.2f\n", mib "MiB", a, s, o, a / s, a / o }'
done
