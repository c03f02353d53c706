#!/usr/bin/env bash
# kvisp checks a run before the first byte goes to the target, against
# kvisp-sim: the input files load and fit the memory, the output files can be
# written, the hardware reaches the part, its protocol has the operation, the
# memory is the part file's, the numbers fit; and --list-devices tells what
# the part files say. A refused run leaves the target as it was.
source "$(dirname "$0")/cli_lib.sh" "$@"
blink="$source_dir/tests/corpus/c8051/blink.ihx"

# Nothing reached the target: no connection was made.
untouched() { grep -q -E '^(connect|erase|program) ' "$work/out" && fail "$1: the run reached the target"; }

start_sim --target rs232-i01
expect_lines 0 -- -d ZR4410PK -p "$port" program "$blink"
# A file that passes the end of the flash, after an erase that must not run.
srec_cat -generate 0xFF00 0x10100 -constant 0x5A -o "$work/big.hex" -intel
expect_lines 8 '^kvisp: loading .*big\.hex failed: Address is out of range\. \(error 2\)$' 'big\.hex, line [0-9]+: address 0x0001' \
  -- -d ZR4410PK -p "$port" erase program "$work/big.hex" && untouched "a file too big"
# An output that cannot be written, before the whole memory is read.
mkdir "$work/dir"
while IFS='|' read -r out reason; do
  expect_lines 8 "^kvisp: read cannot write $out\$" "$reason" -- -d ZR4410PK -p "$port" erase read "$out" && untouched "read $out"
done <<EOF_OUTPUTS
$work/none/back.hex|No such file or directory
$work/dir|is a directory
/proc/kvisp-back.hex|
EOF_OUTPUTS
[[ -e "$work/dir/back.hex" || -e "$work/none" ]] && fail "the check of an output left something behind"
# The range of fill and serialize against the memory (64 KiB of flash).
expect_lines 2 'fill up to 0x10000 passes the end of flash \(0xFFFF\)' -- -d ZR4410PK -p "$port" erase fill FF00 10000 A5 &&
  untouched "fill past the end"
expect_lines 2 "the serial number's 2 bytes at 0xFFFF pass the end of flash" -- -d ZR4410PK -p "$port" erase serialize FFFF 1234 &&
  untouched "serialize past the end"
expect_lines 2 'the range is upside down' -- -d ZR4410PK -p "$port" fill 200 100 A5
# The target still holds what was programmed first.
expect_lines 0 '^verify +done' -- -d ZR4410PK -p "$port" verify "$blink"
stop_sim

# The hardware: picked from the part when one reaches it, named when -H is wrong.
expect_lines 2 '^kvisp: ZC4064CA is reached over can-serial, not rs232$' '^kvisp: add -H can-serial$' \
  -- -d ZC4064CA -H rs232 -p /dev/null sync
expect_lines 2 '^kvisp: ZR2108SA is reached over rs232, not usb$' '^kvisp: add -H rs232$' -- -d ZR2108SA -H usb sync
expect_lines 2 '^kvisp: QM7128RB is reached over usb or can-serial: say which$' '^kvisp: add -H usb or -H can-serial$' \
  -- -d QM7128RB sync
start_sim --target can-00
expect_lines 0 "^connect +done in .*: can-serial node 1 at 500 kbit/s through the adapter on $port\$" -- -d ZC4064CA -p "$port" sync
# An operation the part's protocol lacks, before connecting.
for op in signature "read-byte nnb" "fuse x2 on"; do
  read -r -a words <<<"$op"
  expect_lines 2 "^kvisp: CAN_00, the protocol of ZC4064CA over can-serial, has no ${words[0]} \\(no [a-z_]+" \
    -- -d ZC4064CA -p "$port" erase "${words[@]}" && untouched "$op over CAN"
done
# The part file's memory names, checked for every operation.
printf ':04001000DEADBEEFB4\n:00000001FF\n' >"$work/custom.hex"
expect_lines 0 '^verify +done in .*: 0x10 to 0x13 match ' -- -d ZC4064CA -p "$port" -m custom program "$work/custom.hex"
expect_lines 0 -- -d ZC4064CA -p "$port" -m CUSTOM read "$work/custom-back.hex"
srec_cat "$work/custom-back.hex" -intel -crop 0x10 0x14 -o - -hex-dump | grep -q 'DE AD BE EF' ||
  fail "-m custom did not reach the custom memory"
for op in sync erase "read $work/x.hex" "start 0"; do
  read -r -a words <<<"$op"
  expect_lines 2 '^kvisp: unknown memory "bootloader"$' '^kvisp: the memories of ZC4064CA are flash, eeprom, custom$' \
    -- -d ZC4064CA -p "$port" -m bootloader "${words[@]}" && untouched "-m bootloader $op"
done
stop_sim

# The debug programmer: its target checked first, and no part needed.
start_sim --target ocd
expect_lines 0 '^ocd init +done' '^ocd exit +done' -- -p "$port" ocd init r51 ocd exit
expect_lines 2 '^kvisp: unknown OCD target "z80"$' '^kvisp: the debug programmer knows R51, C51, M51, LINK, LP$' \
  -- -p "$port" ocd init z80
grep -q '^engine ' "$work/out" && fail "an unknown OCD target started the engine"
expect_lines 2 'The device switch is missing' -- -p "$port" ocd init r51 sync
stop_sim

# What the part files say.
expect_lines 0 '^ZC4064CA$' '^  over can-serial \(CAN_00\)$' '^  memories flash 64 KiB, eeprom 2 KiB, custom 256 B$' \
  '^ZR4410PK$' '^  over rs232 \(RS232_I01\), can-serial \(CAN_00\)$' -- --list-devices
expect_lines 0 '^  protocols: RS232_I01, CAN_00$' '^    -H rs232 +RS232_I01, every operation$' \
  '^    -H can-serial +CAN_00, every operation but signature, read-byte, fuse$' \
  '^    bootloader +2 KiB +memory 3, 0x0 to 0x7FF$' -- --list-devices ZR4410PK
expect_lines 0 '^  base address: 0x08000000' '^  USB: product id 5a32' -- --list-devices VX3256CM
expect_lines 2 '^kvisp: unknown part "ZX0000"$' -- --list-devices ZX0000

finish "kvisp checks first"
