#!/usr/bin/env bash
# File -> image -> Intel HEX on random data: our JNI door (a Java host in a
# fresh JVM, its start included) against objcopy and srec_cat doing the same
# conversion, whole process against whole process, all pairs in one run:
#   HEX of 1 and 16 MiB against objcopy and srec_cat,
#   an ELF of 16 MiB in four loadable segments against objcopy -O ihex,
#   and the host's start (a 16-byte file) without and with the class-data
#   archive;
# then the C door's start: ispInit and ispSelectDevice as a C host times them,
# with the JVM options as given, -Xmixed, and either with the archive, given
# in the options or recorded beside the jar (which the C door then uses of
# its own accord); and the peak resident set of kvisp programming 1 MiB into
# the simulated target (/usr/bin/time). Then the figures of the engine at the
# wire: the simulated line exchange by exchange (bench_sim_exchange); files
# through the C door (HEX 16 MiB round trip, ELF 16 MiB to HEX) as kvisp's own
# VM and as another C host run them, and a host that stores byte by byte,
# each beside objcopy; ispSelectDevice in kvisp's order and options; a kvisp
# sync session beside `java -version`; and bench/wire.sh (kvisp against the
# simulated serial, CAN and USB targets, beside their modelled time).
#   bench/run.sh [BUILD_DIR] [PAIRS]
# Our host runs with the application class-data archive, made as the install
# makes drev.jar's (docs/performance.md), except in the start-up pair. For
# each pair, after one warm-up run of both, runs ours and the peer in turn
# PAIRS times (default 9): ours, peer, ours, peer, ... It prints the median
# wall time of each side and the median of the pair-by-pair ratios ours/peer,
# so that a slow spell of the machine weighs on both sides of a ratio alike.
# Every output is checked against the input's bytes before anything is
# timed. The clock is the shell's own.
set -euo pipefail
export LC_ALL=C  # a decimal point in the shell's clock and in awk
cd "$(dirname "$0")/.."

build=${1:-build-bench}
# A shared machine: at most four jobs unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
pairs=${2:-9}

for tool in java srec_cat objcopy ld /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target KvJniIsp drev_jar bench_hex_round_trip bench_jni_upcall bench_c_door_start \
  bench_c_door_files bench_sim_exchange kvisp kvisp-sim kvisp-usb-sim KvRs232 KvCanRs232 KvLibUsbDfu >/dev/null
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work" "$build/share/kvisp/bin/drev.jsa"' EXIT

host=(-Djava.library.path="$build/lib" "-Dkvisp.home=$build/bench/home"
  -cp "$build/share/kvisp/bin/drev.jar:$build/bench/hex-round-trip.jar" HexRoundTrip)
bare=(java "${host[@]}")
ours=(java "-XX:SharedArchiveFile=$work/host.jsa" "${host[@]}")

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

# Two commands in turn, each given as one word list in an array named by
# $1 and $2: "a-seconds b-seconds ratio", each a median.
paired() {
  local -n a=$1 b=$2
  local t_a a_times=() b_times=() ratios=()
  "${a[@]}" >/dev/null 2>&1 || true  # warm-up
  "${b[@]}" >/dev/null 2>&1 || true
  for ((i = 0; i < pairs; i++)); do
    timed "${a[@]}"
    t_a=$elapsed
    timed "${b[@]}"
    a_times+=("$t_a")
    b_times+=("$elapsed")
    ratios+=("$(awk -v x="$t_a" -v y="$elapsed" 'BEGIN { print x / y }')")
  done
  printf '%.3f %.3f %.2f\n' \
    "$(printf '%s\n' "${a_times[@]}" | median | awk '{ print $1 / 1e6 }')" \
    "$(printf '%s\n' "${b_times[@]}" | median | awk '{ print $1 / 1e6 }')" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
}

same_bytes() {  # HEX file, reference binary
  srec_cat "$1" -intel -o "$work/check.bin" -binary && cmp -s "$work/check.bin" "$2"
}

# An ELF executable holding the binary in four loadable segments, one after
# the other from address 0.
make_elf() {  # binary, elf
  local size quarter
  size=$(stat -c %s "$1")
  quarter=$((size / 4))
  for i in 0 1 2 3; do
    dd if="$1" of="$work/piece$i.bin" bs="$quarter" skip="$i" count=1 status=none
    objcopy -I binary -O elf32-i386 -B i386 --rename-section .data=.seg$i "$work/piece$i.bin" "$work/piece$i.o"
  done
  cat >"$work/segments.ld" <<'LD'
PHDRS { s0 PT_LOAD; s1 PT_LOAD; s2 PT_LOAD; s3 PT_LOAD; }
SECTIONS {
  . = 0;
  .seg0 : { *(.seg0) } :s0
  .seg1 : { *(.seg1) } :s1
  .seg2 : { *(.seg2) } :s2
  .seg3 : { *(.seg3) } :s3
}
LD
  ld -m elf_i386 -T "$work/segments.ld" -e 0 -o "$2" "$work"/piece{0,1,2,3}.o
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
  "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "java: $(java -version 2>&1 | head -n 1)"
echo "srec_cat: $(srec_cat -version | head -n 1)"
echo "objcopy: $(objcopy --version | head -n 1)"
echo "one setBufferData from native code (the per-byte way): $("$build/bin/bench_jni_upcall" \
  "$build/share/kvisp/bin/drev.jar")"

for mib in 1 16; do
  head -c $((mib * 1048576)) /dev/urandom >"$work/r$mib.bin"
  objcopy -I binary -O ihex "$work/r$mib.bin" "$work/r$mib.hex"
done
make_elf "$work/r16.bin" "$work/r16.elf"
head -c 16 /dev/urandom >"$work/tiny.bin"
objcopy -I binary -O ihex "$work/tiny.bin" "$work/tiny.hex"

# The class-data archive of the host's classes, from one run of the host.
java -XX:ArchiveClassesAtExit="$work/host.jsa" "${host[@]}" KVB01M "$work/r1.hex" "$work/ours.hex" >/dev/null 2>&1

# Every output holds the input, whichever way the bytes went.
check() {  # part, input, reference binary
  for way in plain bulk per-byte; do
    "${ours[@]}" --host "$way" "$1" "$2" "$work/ours.hex" >/dev/null
    same_bytes "$work/ours.hex" "$3" || { echo "bench: ours ($way) of $2 does not hold the input" >&2; exit 1; }
  done
}
check KVB01M "$work/tiny.hex" "$work/tiny.bin"
check KVB01M "$work/r1.hex" "$work/r1.bin"
check KVB16M "$work/r16.hex" "$work/r16.bin"
check KVB16M "$work/r16.elf" "$work/r16.bin"
for mib in 1 16; do
  srec_cat "$work/r$mib.hex" -intel -o "$work/srec.hex" -intel
  objcopy -I ihex -O ihex "$work/r$mib.hex" "$work/objcopy.hex"
  same_bytes "$work/srec.hex" "$work/r$mib.bin" && same_bytes "$work/objcopy.hex" "$work/r$mib.bin" ||
    { echo "bench: a peer's output of $mib MiB does not hold the input" >&2; exit 1; }
done
objcopy -O ihex "$work/r16.elf" "$work/objcopy.hex"
same_bytes "$work/objcopy.hex" "$work/r16.bin" || { echo "bench: objcopy's ELF output does not hold the input" >&2; exit 1; }

echo "wall seconds, medians of $pairs pairs; ratios: the median of the pairs' ratios"
echo
printf '%-22s %9s %9s %-9s %9s\n' case ours peer peer ours/peer
row() {  # label, peer name, the two array names, then the target (optional)
  local label=$1 name=$2 t_a t_b r
  read -r t_a t_b r < <(paired "$3" "$4")
  printf '%-22s %8ss %8ss %-9s %9s %s\n' "$label" "$t_a" "$t_b" "$name" "$r" "${5:-}"
}

start_archive=("${ours[@]}" KVB01M "$work/tiny.hex" "$work/ours.hex")
start_bare=("${bare[@]}" KVB01M "$work/tiny.hex" "$work/ours.hex")
row "start, with archive" "no archive" start_archive start_bare
for mib in 1 16; do
  part=$(printf 'KVB%02dM' "$mib")
  hex_ours=("${ours[@]}" "$part" "$work/r$mib.hex" "$work/ours.hex")
  hex_objcopy=(objcopy -I ihex -O ihex "$work/r$mib.hex" "$work/objcopy.hex")
  hex_srec=(srec_cat "$work/r$mib.hex" -intel -o "$work/srec.hex" -intel)
  row "HEX ${mib} MiB" objcopy hex_ours hex_objcopy
  row "HEX ${mib} MiB" srec_cat hex_ours hex_srec
done
elf_ours=("${ours[@]}" KVB16M "$work/r16.elf" "$work/ours.hex")
elf_objcopy=(objcopy -O ihex "$work/r16.elf" "$work/objcopy.hex")
row "ELF 16 MiB" objcopy elf_ours elf_objcopy

# The C door: each run a fresh process that times its own two calls.
share=$build/share/kvisp
java -XX:ArchiveClassesAtExit="$work/drev.jsa" -Dkvisp.home="$share" -cp "$share/bin/drev.jar" \
  com.kavro.drev.Warmup >/dev/null 2>&1
echo
echo "C door start, milliseconds, medians of $pairs runs (a fresh process each)"
printf '%-44s %9s %16s\n' "KVISP_JVM_OPTIONS" ispInit ispSelectDevice
for options in "" "-Xmixed" "-XX:SharedArchiveFile=$work/drev.jsa" "-Xmixed -XX:SharedArchiveFile=$work/drev.jsa"; do
  for ((i = 0; i < pairs; i++)); do
    KVISP_HOME=$share KVISP_JVM_OPTIONS=$options "$build/bin/bench_c_door_start"
  done >"$work/cdoor.txt"
  printf '%-44s %9s %16s\n' "${options//$work/WORK}" \
    "$(awk '{ print $2 }' "$work/cdoor.txt" | median)" "$(awk '{ print $5 }' "$work/cdoor.txt" | median)"
done
# The archive recorded beside the jar, as the install records it: the C door
# then uses it of its own accord.
cp "$work/drev.jsa" "$share/bin/drev.jsa"
for options in "" "-Xmixed"; do
  for ((i = 0; i < pairs; i++)); do
    KVISP_HOME=$share KVISP_JVM_OPTIONS=$options "$build/bin/bench_c_door_start"
  done >"$work/cdoor.txt"
  printf '%-44s %9s %16s\n' "${options:-(none)}, bin/drev.jsa recorded" \
    "$(awk '{ print $2 }' "$work/cdoor.txt" | median)" "$(awk '{ print $5 }' "$work/cdoor.txt" | median)"
done

# The same start followed by a HEX load of 1 MiB, in a home with the bench's parts.
mkdir -p "$work/cdoor-home"
ln -s "$share/bin" "$work/cdoor-home/bin"
ln -s "$share/protocols" "$work/cdoor-home/protocols"
ln -s "$build/bench/home/parts" "$work/cdoor-home/parts"
echo
echo "C door start and a 1 MiB HEX load, milliseconds, medians of $pairs runs"
printf '%-44s %9s %16s %16s\n' "KVISP_JVM_OPTIONS" ispInit ispSelectDevice ispParseHexFile
for options in "" "-Xmixed"; do
  for ((i = 0; i < pairs; i++)); do
    KVISP_HOME=$work/cdoor-home KVISP_JVM_OPTIONS=$options "$build/bin/bench_c_door_start" KVB01M "$work/r1.hex"
  done >"$work/cdoor-hex.txt"
  printf '%-44s %9s %16s %16s\n' "$options" "$(awk '{ print $2 }' "$work/cdoor-hex.txt" | median)" \
    "$(awk '{ print $5 }' "$work/cdoor-hex.txt" | median)" "$(awk '{ print $8 }' "$work/cdoor-hex.txt" | median)"
done

# Files through the C door, whole process against objcopy: as kvisp's own VM
# runs them (its options: -Xmixed after the engine's, the archive recorded
# beside the jar) and as a C host of its own with the engine's options alone.
kvisp_options="-Xrs -XX:-UsePerfData -Xmixed"
cp "$work/drev.jsa" "$share/bin/drev.jsa"
echo
echo "files through the C door (bench_c_door_files), wall seconds, medians of $pairs pairs"
printf '%-22s %9s %9s %-9s %9s %s\n' case ours peer peer ours/peer target
for options in "$kvisp_options" ""; do
  for input in r16.hex r16.elf; do
    env KVISP_HOME="$work/cdoor-home" KVISP_JVM_OPTIONS="$options" "$build/bin/bench_c_door_files" KVB16M \
      "$work/$input" "$work/cdoor.hex" 16777216
    same_bytes "$work/cdoor.hex" "$work/r16.bin" ||
      { echo "bench: the C door's output of $input does not hold the input" >&2; exit 1; }
  done
  label="kvisp's VM"
  [[ -z "$options" ]] && label="other C host"
  cdoor_hex=(env KVISP_HOME="$work/cdoor-home" KVISP_JVM_OPTIONS="$options" "$build/bin/bench_c_door_files" KVB16M
    "$work/r16.hex" "$work/cdoor.hex" 16777216)
  cdoor_elf=(env KVISP_HOME="$work/cdoor-home" KVISP_JVM_OPTIONS="$options" "$build/bin/bench_c_door_files" KVB16M
    "$work/r16.elf" "$work/cdoor.hex" 16777216)
  hex_objcopy=(objcopy -I ihex -O ihex "$work/r16.hex" "$work/objcopy.hex")
  elf_objcopy=(objcopy -O ihex "$work/r16.elf" "$work/objcopy.hex")
  target_hex="" target_elf=""
  [[ -n "$options" ]] && target_hex="<= 0.7" target_elf="<= 1.2"
  row "HEX 16M, $label" objcopy cdoor_hex hex_objcopy "$target_hex"
  row "ELF 16M, $label" "objcopy" cdoor_elf elf_objcopy "$target_elf"
done
# A Java host whose Device offers setBufferData alone: one call a byte.
per_byte=("${ours[@]}" --host per-byte KVB16M "$work/r16.hex" "$work/ours.hex")
row "HEX 16M, per-byte host" objcopy per_byte hex_objcopy "<= 3.0"

# The part's selection as kvisp makes it: its options, ispGetDeviceIndex
# first, the archive recorded beside the jar.
for ((i = 0; i < pairs; i++)); do
  KVISP_HOME=$share KVISP_JVM_OPTIONS=$kvisp_options "$build/bin/bench_c_door_start" --kvisp
done >"$work/cdoor.txt"
echo
echo "ispSelectDevice of ZR4410PK in kvisp's order and options: $(awk '{ print $5 }' "$work/cdoor.txt" | median) ms" \
  "(median of $pairs; ispInit $(awk '{ print $2 }' "$work/cdoor.txt" | median) ms), target <= 20 ms"

# A whole kvisp session (start, connect, sync, end) beside the JVM's own start.
coproc SIM { exec "$build/bin/kvisp-sim" --target rs232-i01; }
read -r -t 10 port <&"${SIM[0]}" || { echo "bench: kvisp-sim did not start" >&2; exit 1; }
kvisp_sync=(env KVISP_HOME="$share" "$build/bin/kvisp" -q -d ZR4410PK -p "$port" sync)
java_version=(java -version)
printf '%-22s %9s %9s %-9s %9s %s\n' case ours peer peer ours/peer target
row "kvisp sync session" "java -v" kvisp_sync java_version "<= 2.0"
kill "$SIM_PID" 2>/dev/null || true
wait "$SIM_PID" 2>/dev/null || true

# kvisp programming 1 MiB into the simulated target: its peak resident set, as
# the kernel counts it (/usr/bin/time's maximum resident set size), with the
# archive recorded beside the jar (as installed) and without it. The program
# alone: without the erase and verify it gets by default (the simulated
# target holds 64 KiB of it).
echo
echo "kvisp -d KVB01M program (1 MiB HEX) into kvisp-sim --target rs232-i01, medians of $pairs runs"
for archive in recorded none; do
  [[ $archive == none ]] && rm -f "$share/bin/drev.jsa"
  : >"$work/rss.txt"
  : >"$work/kvisp-times.txt"
  for ((i = 0; i < pairs; i++)); do
    coproc SIM { exec "$build/bin/kvisp-sim" --target rs232-i01; }
    read -r -t 10 port <&"${SIM[0]}" || { echo "bench: kvisp-sim did not start" >&2; exit 1; }
    start=${EPOCHREALTIME/./}
    KVISP_HOME=$work/cdoor-home /usr/bin/time -f %M -a -o "$work/rss.txt" \
      "$build/bin/kvisp" -q -d KVB01M -p "$port" --no-erase --no-verify program "$work/r1.hex" >/dev/null ||
      { echo "bench: kvisp did not program the simulated target" >&2; exit 1; }
    echo $((${EPOCHREALTIME/./} - start)) >>"$work/kvisp-times.txt"
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  done
  printf 'archive %-9s peak RSS %s MiB, wall %s s\n' "$archive" \
    "$(median <"$work/rss.txt" | awk '{ printf "%.1f", $1 / 1024 }')" \
    "$(median <"$work/kvisp-times.txt" | awk '{ printf "%.2f", $1 / 1e6 }')"
done

# The simulated line itself, exchange by exchange, then the engine at the
# wire through kvisp.
echo
echo "the simulated line, exchange by exchange (bench_sim_exchange)"
"$build/bin/bench_sim_exchange" 10 || echo "(some exchange outside 99.5-100.2 % of its line time, above)"
echo
echo "kvisp against the simulated targets (bench/wire.sh)"
bash bench/wire.sh "$build" "$work"
