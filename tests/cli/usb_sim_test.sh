#!/usr/bin/env bash
# A user's trial run over USB without hardware: kvisp-usb-sim plugs a
# simulated DFU device in and runs a C host of the engine, which erases,
# programs and verifies a real toolchain's file through the USB module and
# libusb, for each USB protocol.
set -euo pipefail
build=$1
source_dir=$2
corpus=$source_dir/tests/corpus
work=$(mktemp -d /tmp/kv-usb-trial-XXXXXX)
trap 'rm -rf "$work"' EXIT

trial() {
  local target=$1 part=$2 file=$3 high=$4
  (unset KVISP_HOME KVISP_DRIVER_PATH KVISP_USB_DEVICE KVISP_USB_SERIAL
    "$build/bin/kvisp-usb-sim" --target "$target" -- "$build/bin/kv_usb_host" "$part" "$file" "$high") |
    grep -q "programmed and verified $part over USB\$" || { echo "$target: the trial failed"; exit 1; }
}

trial usb-dfu-00 ZR4412EK "$corpus/c8051/blink.ihx" A0
trial usb-dfu-01 QM7128RB "$corpus/risc8/big_b.hex" 1610B  # over two pages
# Inside its boot loader: the warning ends without a line break, the verify
# leaves the boot loader out.
trial usb-dfu-02 VX3256CM "$corpus/cortexm/m3_blink.hex" 103

# Without the device the host fails as a user sees it.
status=0
"$build/bin/kvisp-usb-sim" --target usb-dfu-00 -- "$build/bin/kv_usb_host" QM7128RB "$corpus/c8051/blink.ihx" A0 \
  2>"$work/err.txt" || status=$?
[[ $status -eq 1 ]]
grep -q "^usb_host: ispOpenUsbPort: Could not open USB device\. (51)\$" "$work/err.txt"

# kvisp -H usb as a user runs it.
kvisp_usb() {
  local target=$1
  shift
  status=0
  (unset KVISP_HOME KVISP_DRIVER_PATH KVISP_USB_DEVICE KVISP_USB_SERIAL
    timeout 120 "$build/bin/kvisp-usb-sim" --target "$target" -- "$build/bin/kvisp" "$@") >"$work/out" 2>"$work/err" ||
    status=$?
}
kvisp_usb usb-dfu-01 -d QM7128RB -H usb sync
[[ $status -eq 0 ]] && grep -q "^connect .*: usb DFU boot loader\$" "$work/out" || { echo "kvisp -H usb sync failed"; cat "$work/out" "$work/err"; exit 1; }
kvisp_usb usb-dfu-00 -d QM7128RB -H usb sync
[[ $status -eq 3 ]] && grep -q "^kvisp: opening the USB device failed: Could not open USB device\. (error 51)\$" "$work/err" ||
  { echo "kvisp -H usb without its device: status $status"; cat "$work/err"; exit 1; }
kvisp_usb usb-dfu-01 -d QM7128RB -H usb -p /dev/ttyUSB0 sync
[[ $status -eq 2 ]] || { echo "kvisp -H usb took a port"; exit 1; }
