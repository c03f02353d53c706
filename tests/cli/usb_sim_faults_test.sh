#!/usr/bin/env bash
# kvisp-usb-sim's faults on its command line, as a user reproduces a failing
# USB session: each fault springs where it says and a C host of the engine
# meets it with the step and code it reports.
set -uo pipefail
build=$1
source_dir=$2
blink="$source_dir/tests/corpus/c8051/blink.ihx"
out=$(mktemp /tmp/kv-usb-faults-XXXXXX)
trap 'rm -f "$out"' EXIT
unset KVISP_HOME KVISP_DRIVER_PATH KVISP_USB_DEVICE KVISP_USB_SERIAL

failures=0
# fault OPTIONS -- STATUS LAST-LINE
fault() {
  local options=()
  while [[ $1 != -- ]]; do options+=("$1"); shift; done
  local want=$2 line=$3 status=0
  timeout 120 "$build/bin/kvisp-usb-sim" --target usb-dfu-00 "${options[@]}" -- \
    "$build/bin/kv_usb_host" ZR4412EK "$blink" A0 >"$out" 2>&1 || status=$?
  if [[ $status -ne $want || "$(tail -n 1 "$out")" != "$line" ]]; then
    echo "FAIL: ${options[*]}: status $status, expected $want with \"$line\""
    cat "$out"
    failures=$((failures + 1))
  fi
}

fault -- 0 "programmed and verified ZR4412EK over USB"
fault --stall-after 0 -- 1 "usb_host: ispEraseDevice: Could not write to USB device. (52)"
fault --no-status-after 1 12 -- 1 "usb_host: ispEraseDevice: Could not read from USB device. (53)"
fault --busy-after 1 3 -- 0 "programmed and verified ZR4412EK over USB"
fault --short-upload-after 0 -- 1 "usb_host: ispVerifyDevice: Could not read from USB device. (53)"
fault --unplug-after 2 -- 1 "usb_host: ispProgramDevice: Could not read from USB device. (53)"
fault --power-cut-after 50 -- 1 "usb_host: ispProgramDevice: Could not read from USB device. (53)"

[[ $failures -eq 0 ]] || { echo "$failures failures"; exit 1; }
echo "all passed"
