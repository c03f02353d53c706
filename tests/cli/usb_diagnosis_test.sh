#!/usr/bin/env bash
# A USB open that finds no device for the part lists the DFU devices that
# are attached and says why each is not the one, under umockdev: a device of
# another part, one the selection settings leave out, none at all.
source "$(dirname "$0")/cli_lib.sh" "$@"
unset KVISP_HOME KVISP_DRIVER_PATH KVISP_USB_DEVICE KVISP_USB_SERIAL KVISP_USB_VENDOR_ID

# kvisp -d QM7128RB -H usb sync with DEVICE plugged in ("none": an empty
# testbed), and SETTINGS in its environment.
sync_with() {
  local device=$1
  shift
  status=0
  if [[ $device == none ]]; then
    env "$@" timeout 120 umockdev-wrapper "$kvisp" -d QM7128RB -H usb sync >"$work/out" 2>"$work/err" || status=$?
  else
    env "$@" timeout 120 "$build/bin/kvisp-usb-sim" --target "$device" -- "$kvisp" -d QM7128RB -H usb sync \
      >"$work/out" 2>"$work/err" || status=$?
  fi
}

# DEVICE|SETTING|THE LINE THAT SAYS WHY
while IFS='|' read -r device setting why; do
  sync_with "$device" $setting
  [[ $status -eq 3 ]] && grep -q '^kvisp: opening the USB device failed: Could not open USB device\. (error 51)$' "$work/err" &&
    grep -q -E -- "$why" "$work/err" || fail "$device with '$setting': status $status, no line matches '$why'"
done <<EOF_CASES
usb-dfu-00||^kvisp:   1209:5a12 on 001:002, serial KV0001: not QM7128RB's \(1209:5a71\): it is ZR4412EK's$
usb-dfu-01|KVISP_USB_SERIAL=KV9999|^kvisp:   1209:5a71 on 001:002, serial KV0001: QM7128RB's, but KVISP_USB_SERIAL=KV9999 leaves it out$
usb-dfu-01|KVISP_USB_DEVICE=1:7|^kvisp:   1209:5a71 on 001:002, serial KV0001: QM7128RB's, but KVISP_USB_DEVICE=1:7 leaves it out$
usb-dfu-01|KVISP_USB_VENDOR_ID=0x03eb|^kvisp:   1209:5a71 on 001:002, serial KV0001: not QM7128RB's \(03eb:5a71\)$
none||^kvisp: no DFU device is attached; the open looks for 1209:5a71 
EOF_CASES
# The device the settings pick opens.
sync_with usb-dfu-01 KVISP_USB_DEVICE=001:002
[[ $status -eq 0 ]] || fail "KVISP_USB_DEVICE=001:002 did not open the device on 001:002"

finish "kvisp USB diagnosis"
