#!/usr/bin/env bash
# A target that loses its power in the middle of a page, as a user meets it
# with kvisp, for each family (I and S series, CAN through the adapter, USB
# DFU): the run fails, no verify is reported as passed, its production record
# says failed, and the next run (erase, program, verify) puts the whole image
# in.
set -uo pipefail
build=$1
source_dir=$2
usb=${3:-usb}  # "no-usb" where the sanitized build cannot run the testbed
kvisp="$build/bin/kvisp"
blink="$source_dir/tests/corpus/c8051/blink.ihx"  # 161 bytes from 0
work=$(mktemp -d /tmp/kv-power-XXXXXX)
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  echo "--- output"; cat "$work/out" "$work/err" 2>/dev/null
  failures=$((failures + 1))
}

# cut WHAT STATUS: the run in $work/out and $work/err met the power cut.
cut() {
  [[ $2 -ne 0 ]] || fail "$1: the run with the power cut exited 0"
  ! grep -q -E '^verify +done' "$work/out" "$work/err" || fail "$1: a verify passed though the power went"
}
# recovered WHAT STATUS: the next run put the image in.
recovered() {
  [[ $2 -eq 0 ]] || fail "$1: the run after the power cut exited $2"
  grep -q -E '^verify +done .*: 0x0 to 0xA0 match ' "$work/out" || fail "$1: no verify after the power cut"
}

serial() {
  local target=$1 part=$2
  shift 2
  coproc SIM { exec "$build/bin/kvisp-sim" --target "$target" --power-cut-after 100; }
  sim_pid=$SIM_PID
  local port line status
  read -r -t 10 port <&"${SIM[0]}" || { echo "kvisp-sim did not start"; exit 1; }
  # The production record of each run says how it ended.
  local records="$work/$target.sqlite"
  status=0
  timeout 120 "$kvisp" -d "$part" -p "$port" "$@" --record "$records" erase program "$blink" verify \
    >"$work/out" 2>"$work/err" || status=$?
  cut "$target" $status
  echo power-on >&"${SIM[1]}"
  read -r -t 10 line <&"${SIM[0]}"
  [[ $line == "power on" ]] || fail "$target: kvisp-sim answered \"$line\" to power-on"
  status=0
  timeout 120 "$kvisp" -d "$part" -p "$port" "$@" --record "$records" erase program "$blink" verify \
    >"$work/out" 2>"$work/err" || status=$?
  recovered "$target" $status
  local results
  results=$("$kvisp" records --format jsonl "$records" | jq -r .result | tr '\n' ' ')
  [[ $results == "fail pass " ]] || fail "$target: the records say $results, not a failed run and then a passed one"
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}

serial rs232-i01 ZR4410PK
serial rs232-s03 ZR2164SD
serial can-00 ZC4064CA -H can-serial

[[ $usb == usb ]] || { [[ $failures -eq 0 ]] && echo "all passed (no USB)"; exit $((failures > 0)); }

# The DFU device comes back when kvisp opens it again, as after unplugging
# it and plugging it in.
(unset KVISP_HOME KVISP_DRIVER_PATH KVISP_USB_DEVICE KVISP_USB_SERIAL
  timeout 240 "$build/bin/kvisp-usb-sim" --target usb-dfu-00 --power-cut-after 100 -- bash -c '
    "$1" -d ZR4412EK -H usb --record "$3/usb.sqlite" erase program "$2" verify >"$3/out" 2>"$3/err"
    echo $? >"$3/first"
    "$1" -d ZR4412EK -H usb --record "$3/usb.sqlite" erase program "$2" verify >"$3/out2" 2>"$3/err2"
    echo $? >"$3/second"
  ' run "$kvisp" "$blink" "$work")
cut usb-dfu-00 "$(cat "$work/first" 2>/dev/null || echo 0)"
mv "$work/out2" "$work/out"
mv "$work/err2" "$work/err"
recovered usb-dfu-00 "$(cat "$work/second" 2>/dev/null || echo 1)"
results=$("$kvisp" records --format jsonl "$work/usb.sqlite" | jq -r .result | tr '\n' ' ')
[[ $results == "fail pass " ]] || fail "usb-dfu-00: the records say $results, not a failed run and then a passed one"

[[ $failures -eq 0 ]] || { echo "$failures failures"; exit 1; }
echo "all passed"
