#!/usr/bin/env bash
# start, with and without a reset, over every shipped protocol file, as a
# user runs it against the protocol's simulated target: the run succeeds and
# the frame on the wire is the one the boot loader takes. A CAN node that
# took its start frame has left its boot loader, so the next selection finds
# it closed.
source "$(dirname "$0")/cli_lib.sh" "$@"

# kvisp ARGS... against the target of the row, with every frame shown.
run_on() {
  local target=$1 part=$2 hardware=$3
  shift 3
  status=0
  if [[ $hardware == usb ]]; then
    (unset KVISP_HOME KVISP_DRIVER_PATH KVISP_USB_DEVICE KVISP_USB_SERIAL
      timeout 120 "$build/bin/kvisp-usb-sim" --target "$target" -- "$kvisp" -d "$part" -H usb -vv "$@") \
      >"$work/out" 2>&1 || status=$?
  else
    timeout 120 "$kvisp" -d "$part" -H "$hardware" -p "$port" -vv "$@" >"$work/out" 2>&1 || status=$?
  fi
}

# PROTOCOL|TARGET|PART|HARDWARE|FRAME AT 0x2000|FRAME WITH A RESET
rows="RS232_I00|rs232-i00|ZR4412EK|rs232|:020000052000|:03000003030000F7
RS232_I01|rs232-i01|ZR4410PK|rs232|:020000052000|:03000003030000F7
RS232_I02|rs232-i02|VX3256CM|rs232|:020000052000|:03000003030000F7
RS232_S00|rs232-s00|ZR2108SA|rs232|:020000052000|:03000003030000F7
RS232_S01|rs232-s01|ZR2116SB|rs232|:020000052000|:03000003030000F7
RS232_S02|rs232-s02|ZR2132SC|rs232|:020000052000|:03000003030000F7
RS232_S03|rs232-s03|ZR2164SD|rs232|:020000052000|:03000003030000F7
RS232_S04|rs232-s04|ZR2164SE|rs232|:020000052000|:03000003030000F7
CAN_00|can-00|ZC4064CA|can-serial|7140402012000|714020200
CAN_01|can-01|ZC5128CB|can-serial|7140402012000|714020200
CAN_02|can-02|ZC4032CC|can-serial|7140402012000|714020200
USB_DFU_00|usb-dfu-00|ZR4412EK|usb|06040120000000|0604000000
USB_DFU_01|usb-dfu-01|QM7128RB|usb|06040120000000|0604000000
USB_DFU_02|usb-dfu-02|VX3256CM|usb|06040120000000|0604000000"

# Every protocol file has its row.
for file in "$build"/share/kvisp/protocols/*.xml; do
  name=$(basename "$file" .xml)
  grep -q "^$name|" <<<"$rows" || fail "the protocol $name has no start case"
done

while IFS='|' read -r protocol target part hardware at_address with_reset; do
  # (the sanitized build cannot run under umockdev's preload: checked in the plain build)
  [[ $hardware == usb && -n "${KVISP_TEST_NO_USB:-}" ]] && continue
  [[ $hardware == usb ]] || start_sim --target "$target"
  run_on "$target" "$part" "$hardware" start 0x2000
  if [[ $status -ne 0 ]] || ! grep -q -E "^[0-9]+ >> $at_address\$" "$work/out" ||
    ! grep -q -E '^start +done in .*: the application at 0x2000$' "$work/out"; then
    fail "$protocol: start 0x2000 gave $status"
  fi
  run_on "$target" "$part" "$hardware" start --reset
  if [[ $status -ne 0 ]] || ! grep -q -E "^[0-9]+ >> $with_reset\$" "$work/out" ||
    ! grep -q -E '^start +done in .*: the application, with a reset$' "$work/out"; then
    fail "$protocol: start --reset gave $status"
  fi
  if [[ $hardware == can-serial ]]; then
    # The node that started its application answers the next selection open,
    # at once: nothing is left of the boot-loader session.
    run_on "$target" "$part" "$hardware" sync
    [[ $status -eq 0 ]] && ! grep -q -E '^[0-9]+ << 710 02 0100$' "$work/out" ||
      fail "$protocol: the node stayed in its boot loader after start"
  fi
  [[ $hardware == usb ]] || stop_sim
done <<<"$rows"

finish "start over every protocol"
