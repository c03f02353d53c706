#!/usr/bin/env bash
# kvisp against the simulated targets, each operation beside the time the
# simulated line and device need for it alone (their modelled time: what the
# run would take if the host took no time), and the host's ceiling (the same
# operation against a target that answers at once):
#   - the serial families (I series: RS232_I01; S series: RS232_S03) at 115200,
#     460800 and 921600 baud, program, verify and read of a 64 KiB image, and
#     of 1 MiB where the family has the pages (the I series);
#   - the serial-line CAN adapter (CAN_00 behind it, its line at 115200 baud,
#     the bus at 500 kbit/s) and the DFU device (USB_DFU_01, full speed).
#   bench/wire.sh BUILD_DIR [WORK_DIR]   (bench/run.sh runs it; the build has
#                                         its targets built)
# The step's time is the one kvisp prints ("program done in 12.345 s"); the modelled time is the simulator's, counted over the whole
# kvisp run less the run of a bare connection ("kvisp sync"), so that it
# holds the step and the memory selection's one exchange. The verify and read
# steps hold the engine's 200 ms before the block reader returns; the memory
# selection's 500 ms lie before the step. BENCH_WIRE_QUICK=1 leaves out the
# 1 MiB image at 115200 (about eleven minutes).
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
home=$work/wire-home
mkdir -p "$home"
ln -sfn "$build/share/kvisp/bin" "$home/bin"
ln -sfn "$build/share/kvisp/protocols" "$home/protocols"
mkdir -p "$home/parts"
cp "$build/share/kvisp/parts/"*.xml "$build/bench/home/parts/KVB01M.xml" "$home/parts/"
export KVISP_HOME=$home

for kib in 8 64 1024; do
  [[ -f "$work/w$kib.hex" ]] && continue
  head -c $((kib * 1024)) /dev/urandom >"$work/w$kib.bin"
  objcopy -I binary -O ihex "$work/w$kib.bin" "$work/w$kib.hex"
done

sim_pid=
sim_stop() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=
}
trap sim_stop EXIT

# kvisp-sim with --count; its port into `port`.
sim_start() {
  sim_stop
  coproc SIM { exec "$build/bin/kvisp-sim" --count "$@"; }
  sim_pid=$SIM_PID
  read -r -t 10 port <&"${SIM[0]}" || { echo "wire: kvisp-sim did not start" >&2; exit 1; }
}
# What has crossed the line so far: "in out modelled".
sim_stats() {
  echo >&"${SIM[1]}"
  local _a in _b out _c modelled
  read -r -t 10 _a in _b out _c modelled <&"${SIM[0]}"
  echo "$in $out $modelled"
}

# One kvisp run: the seconds of the step it names, from kvisp's own line
# ("program    done in 1.302 s: 0x0 to 0xFFFF"), into `step`, and the bytes of
# its range into `bytes`.
step=0
bytes=0
step_of() {  # step name, kvisp's output
  step=$(awk -v s="$1" '$1 == s && $2 == "done" { print $4 }' <<<"$2" | tail -n 1)
  local low high
  read -r low high < <(awk -v s="$1" '$1 == s && $2 == "done" { print $6, $8 }' <<<"$2" | tail -n 1)
  [[ -n "$step" && -n "$low" ]] || { echo "wire: kvisp printed no $1 step:" >&2; echo "$2" >&2; exit 1; }
  bytes=$((high - low + 1))
}
# Each operation alone: a program without the erase before it and the verify
# after it that kvisp adds by default, which the simulator would count too.
kvisp_step() {  # step name, then kvisp's arguments
  local name=$1 out
  shift
  out=$("$build/bin/kvisp" --no-erase --no-verify "$@" 2>&1) || { echo "wire: kvisp $* failed:" >&2; echo "$out" >&2; exit 1; }
  step_of "$name" "$out"
}

# The difference of two sim_stats, less the bare connection's.
delta=
stats_delta() {  # before after base-in base-out base-modelled
  delta=$(awk -v b="$1" -v a="$2" -v bi="$3" -v bo="$4" -v bm="$5" 'BEGIN {
    split(b, x, " "); split(a, y, " ");
    printf "%d %d %.6f", y[1] - x[1] - bi, y[2] - x[2] - bo, y[3] - x[3] - bm }')
}

printf '%-8s %7s %7s %-7s %9s %9s %9s %8s %10s\n' family image baud op step modelled "of limit" waits "less waits"
serial_case() {  # family target part kib baud [flash]
  local family=$1 target=$2 part=$3 kib=$4 baud=$5 flash=${6:-}
  sim_start --target "$target" --baud "$baud" ${flash:+--flash "$flash"}
  local args=(-q -d "$part" -p "$port" -b "$baud")
  local s0 s1
  s0=$(sim_stats)
  "$build/bin/kvisp" "${args[@]}" sync >/dev/null
  s1=$(sim_stats)
  stats_delta "$s0" "$s1" 0 0 0
  read -r base_in base_out base_modelled <<<"$delta"
  local op before after waits
  for op in program verify read; do
    before=$(sim_stats)
    case $op in
      program) kvisp_step program -d "$part" -p "$port" -b "$baud" program "$work/w$kib.hex" ;;
      verify) kvisp_step verify -d "$part" -p "$port" -b "$baud" verify "$work/w$kib.hex" ;;
      read) kvisp_step read -d "$part" -p "$port" -b "$baud" read "$work/back.hex" ;;
    esac
    after=$(sim_stats)
    stats_delta "$before" "$after" "$base_in" "$base_out" "$base_modelled"
    read -r in out modelled <<<"$delta"
    waits=0
    [[ $op != program ]] && waits=0.2
    awk -v f="$family" -v k="$kib" -v b="$baud" -v o="$op" -v t="$step" -v m="$modelled" -v w="$waits" 'BEGIN {
      printf "%-8s %5s K %7d %-7s %8.3fs %8.3fs %8.2f%% %7.1fs %9.2f%%\n", f, k, b, o, t, m, 100 * m / t, w,
        100 * m / (t - w) }'
  done
  objcopy -I ihex -O binary "$work/back.hex" "$work/back.bin"
  cmp -s "$work/back.bin" "$work/w$kib.bin" ||
    { echo "wire: what $family read back at $baud baud is not the image" >&2; exit 1; }
}

for baud in 115200 460800 921600; do
  serial_case I rs232-i01 ZR4410PK 64 "$baud"
  serial_case S rs232-s03 ZR2164SD 64 "$baud"
done
for baud in 115200 460800 921600; do
  [[ ${BENCH_WIRE_QUICK:-} == 1 && $baud == 115200 ]] && continue
  serial_case I rs232-i01 KVB01M 1024 "$baud" 0x100000
done

# The host's ceiling over the serial line: the same operations against a
# target that answers at once (the pty's own speed).
# Verify and read hold the engine's 200 ms wait: "less waits" takes it off.
echo
printf '%-8s %7s %-7s %12s %12s\n' family image op "host ceiling" "less waits"
for family in I S; do
  target=rs232-i01 part=ZR4410PK
  [[ $family == S ]] && target=rs232-s03 part=ZR2164SD
  sim_start --target "$target"
  for op in program verify; do
    kvisp_step "$op" -d "$part" -p "$port" "$op" "$work/w64.hex"
    waits=0
    [[ $op != program ]] && waits=0.2
    awk -v f="$family" -v o="$op" -v t="$step" -v n="$bytes" -v w="$waits" 'BEGIN {
      printf "%-8s %5s K %-7s %7.0f kB/s %7.0f kB/s\n", f, 64, o, n / t / 1000, n / (t - w) / 1000 }'
  done
done

# One row: family op step modelled ceiling-step bytes.
wire_row() {
  local waits=0
  [[ $2 != program ]] && waits=0.2
  awk -v f="$1" -v o="$2" -v t="$3" -v m="$4" -v c="$5" -v n="$6" -v w="$waits" 'BEGIN {
    printf "%-18s %-7s %8.3fs %8.3fs %8.2f%% %9.2f%% %12.0f %12.0f %8.1fx %8.1fx\n", f, o, t, m, 100 * m / t,
      100 * m / (t - w), n / m, n / c, (n / c) / (n / m), (n / (c - w)) / (n / m) }'
}

# CAN: the adapter's line at 115200 baud, the bus at 500 kbit/s, 8 KiB.
echo
# "less waits": the 200 ms of verify and read off the step and the ceiling.
printf '%-18s %-7s %9s %9s %9s %10s %12s %12s %9s %9s\n' family op step modelled "of limit" "less waits" "limit B/s" \
  "ceiling B/s" "ceil/lim" "less waits"
can_op() {  # baud op → step seconds; modelled into can_modelled
  local baud=$1 op=$2 before after
  before=$(sim_stats)
  local file=$work/w8.hex
  [[ $op == read ]] && file=$work/can-back.hex
  kvisp_step "$op" -H can-serial -d ZC4064CA -p "$port" -b 115200 --bitrate 500 "$op" "$file"
  after=$(sim_stats)
  stats_delta "$before" "$after" "$can_base_in" "$can_base_out" "$can_base_modelled"
  read -r _ _ can_modelled <<<"$delta"
}
declare -A can_ceiling
sim_start --target can-00
can_base_in=0 can_base_out=0 can_base_modelled=0
for op in program verify read; do
  can_op 0 "$op"
  can_ceiling[$op]=$step
done
sim_start --target can-00 --baud 115200
s0=$(sim_stats)
"$build/bin/kvisp" -q -H can-serial -d ZC4064CA -p "$port" -b 115200 --bitrate 500 sync >/dev/null
s1=$(sim_stats)
stats_delta "$s0" "$s1" 0 0 0
read -r can_base_in can_base_out can_base_modelled <<<"$delta"
for op in program verify read; do
  can_op 115200 "$op"
  wire_row "CAN_00 (serial)" "$op" "$step" "$can_modelled" "${can_ceiling[$op]}" "$bytes"
done
sim_stop

# USB: the DFU device of USB_DFU_01 (QM7128RB), timed against answering at
# once. Each run plugs in a new device: verify and read come after a
# programming in the same kvisp run, whose modelled share is taken off.
usb_run() {  # timed (0 or 1), step name, then kvisp's operations
  local timed=$1 name=$2 out err=$work/usb-err.txt
  shift 2
  local flag=()
  [[ $timed == 1 ]] && flag=(--timed)
  out=$("$build/bin/kvisp-usb-sim" --target usb-dfu-01 "${flag[@]}" -- "$build/bin/kvisp" --no-erase --no-verify -H usb -d QM7128RB "$@" \
    2>"$err") || { echo "wire: kvisp over USB failed" >&2; cat "$err" >&2; exit 1; }
  step_of "$name" "$out"
  usb_modelled=$(awk '$1 == "modelled" { print $2 }' "$err")
}
program_modelled=0
for op in program verify read; do
  case $op in
    program) ops=(program "$work/w64.hex") ;;
    verify) ops=(program "$work/w64.hex" verify "$work/w64.hex") ;;
    read) ops=(program "$work/w64.hex" read "$work/usb-back.hex") ;;
  esac
  usb_run 0 "$op" "${ops[@]}"
  ceiling=$step
  usb_run 1 "$op" "${ops[@]}"
  [[ $op == program ]] && program_modelled=$usb_modelled
  modelled=$usb_modelled
  [[ $op != program ]] && modelled=$(awk -v a="$usb_modelled" -v p="$program_modelled" 'BEGIN { printf "%.6f", a - p }')
  wire_row USB_DFU_01 "$op" "$step" "$modelled" "$ceiling" "$bytes"
done
