#!/usr/bin/env bash
# Makes the kept frame recordings again (after a change that rightly changes
# what kvisp sends): each family's simulated target, erase, program and
# verify of a small file, and runs that meet a power cut and a hang-up.
#   tests/recordings/record.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: tests/recordings/record.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../corpus/c8051"  # the file is named as a user names it: blink.ihx
kvisp="$build/bin/kvisp"
unset KVISP_DRIVER_PATH KVISP_USB_DEVICE KVISP_USB_SERIAL

serial() {
  local name=$1 target=$2 part=$3
  shift 3
  local sim_args=() kvisp_args=()
  while [[ $1 != -- ]]; do sim_args+=("$1"); shift; done
  shift
  kvisp_args=("$@")
  coproc SIM { exec "$build/bin/kvisp-sim" --target "$target" "${sim_args[@]}"; }
  local port
  read -r port <&"${SIM[0]}"
  "$kvisp" -d "$part" -p "$port" "${kvisp_args[@]}" --record-frames "$here/$name.jsonl" erase program blink.ihx verify \
    >/dev/null || true
  kill "$SIM_PID"
  wait "$SIM_PID" 2>/dev/null || true
}

serial rs232_i01 rs232-i01 ZR4410PK --
serial rs232_s03 rs232-s03 ZR2164SD --
serial can_00 can-00 ZC4064CA -- -H can-serial
serial power_cut_rs232_i01 rs232-i01 ZR4410PK --power-cut-after 100 --
serial hang_up_rs232_i01 rs232-i01 ZR4410PK --hang-up-after 6 --
"$build/bin/kvisp-usb-sim" --target usb-dfu-00 -- \
  "$kvisp" -d ZR4412EK -H usb --record-frames "$here/usb_dfu_00.jsonl" erase program blink.ihx verify >/dev/null
wc -l "$here"/*.jsonl
