#!/usr/bin/env bash
# kvisp --plan: the steps, pages and blocks a run would take, the boot
# loader's area, the characters on the line and their time, for each kind of
# hardware; and that it touches nothing (no engine, no port, no output file).
# The blocks it plans are the ones the engine then sends.
set -uo pipefail
build=$1
source_dir=$2
corpus="$source_dir/tests/corpus"
source "$(dirname "$0")/lib.sh"

# Touches nothing: a port that is not there, an output file that is not made,
# no engine started (its first step line would say so).
expect 0 '^ 1 engine +the engine and its Java host layer; select ZR4410PK$' -d ZR4410PK -p /dev/kv-no-such-tty --plan \
  erase blankcheck program "$corpus/c8051/blink.ihx" verify read "$work/back.hex"
[[ -e "$work/back.hex" ]] && fail "--plan wrote the read's file"
grep -q -E '^engine +done' "$work/out" && fail "--plan started the engine"
# ARGS|LINE (each a line the plan must hold)
while IFS='|' read -r args wanted; do
  eval "words=($args)"
  port_option=(-p /dev/kv-no-such-tty)
  [[ " $args " == *" -H usb "* ]] && port_option=()
  run --plan "${port_option[@]}" "${words[@]}"
  [[ $status -eq 0 ]] || { fail "--plan $args gave $status"; continue; }
  grep -q -E -- "$wanted" "$work/out" || fail "--plan $args: no line matches '$wanted'"
done <<CASES
-d ZR4410PK program $corpus/c8051/blink.ihx|^ +[0-9]+ program +0x0 to 0xA0 \\(161 bytes\\) in 2 blocks of up to 128 bytes: page 0: 2 blocks; then the boot status byte +\\[[0-9]+ out, [0-9]+ in, [0-9.]+ s\\]\$
-d ZR4410PK program $corpus/c8051/blink.ihx|^ +boot loader: the image starts at 0x0, inside any boot loader's area
-d ZR4410PK program $corpus/c8051/codeloc.ihx|^ +boot loader: the image starts at 0x2000: it overlaps a boot loader larger than that
-d VX3256CM --base 0x08010000 program $corpus/cortexm/m3_blink.bin|^ +boot loader: the image starts at 0x10000, above the largest boot loader's area \\(64 KiB\\): no overlap\$
-d ZR4410PK -m bootloader program $corpus/c8051/blink.ihx|^ +[0-9]+ program +0x0 to 0xA0 \\(161 bytes\\) in 2 blocks of up to 128 bytes: page 0: 2 blocks +\\[
-d ZR4410PK verify $corpus/c8051/table.ihx|^ +[0-9]+ verify +0x0 to 0xEFFF \\(60 KiB\\) in 60 blocks of up to 1 KiB, compared as they come
-d ZR4410PK blankcheck|^ +[0-9]+ blankcheck +the whole flash, 1 page \\(from the boot loader's end on\\)
-d ZR4410PK read -|^ +[0-9]+ read +0x0 to 0xFFFF \\(64 KiB\\) in 64 blocks of up to 1 KiB; written to standard output
-d ZR4410PK -b 9600 sync|^on the wire: about 1 characters out and 1 in, 0.00 s at 9600 baud \\(10 bits a character\\)
-d QM7128RB -H usb program $corpus/risc8/big_b.hex|in 89 blocks of up to 1 KiB: page 0: 64 blocks; page 1: 25 blocks
-d QM7128RB -H usb program $corpus/risc8/big_b.hex|^on the wire: about [0-9]+ bytes out and [0-9]+ in; USB's time is the device's status polls, not a line rate\$
-d ZC4064CA -H can-serial verify $corpus/c8051/blink.ihx|^ +[0-9]+ verify +0x0 to 0xA0 \\(161 bytes\\) in 21 blocks of up to 8 bytes
-d ZC4064CA -H can-serial sync|^ +2 connect +open the adapter on /dev/kv-no-such-tty, select node 1 +\\[
-d ZR2108SA program $corpus/c8051/blink.ihx|in 3 blocks of up to 64 bytes
-d ZR4410PK fill 0 FF A5|^ +[0-9]+ fill +the image from 0 to FF with A5 \\(nothing is sent\\)\$
CASES
# What the run would stop at, with the status it would end with.
expect 8 '^ +[0-9]+ load +.*big16\.hex: the run would stop here: its data, 0x0 to 0xEED7, do not fit the memory, 0x0 to 0x1FFF$' \
  -d ZR2108SA -p /dev/kv-no-such-tty --plan program "$corpus/c8051/big16.hex"
expect 2 '^kvisp: QM7128RB is reached over usb or can-serial, not rs232$' \
  -d QM7128RB -H rs232 -p /dev/kv-no-such-tty --plan sync
expect 2 'a tool: it runs alone' -d ZR4410PK --plan doctor

# The blocks planned are the records the engine sends: 0x300 bytes across a
# 64 KiB boundary, on a target whose frames the log shows.
head -c 768 /dev/urandom >"$work/across.bin"
run -d VX3256CM -p /dev/kv-no-such-tty --base 0x0800FF00 --plan program "$work/across.bin"
planned=$(sed -n -E 's/^ +[0-9]+ program +.* in ([0-9]+) blocks? .*/\1/p' "$work/out")
grep -q 'page 0: 2 blocks; page 1: 4 blocks' "$work/out" || fail "--plan: not the pages of 0xFF00 to 0x101FF"
start_sim --target rs232-i02
expect 0 '' -d VX3256CM -p "$port" --base 0x0800FF00 -q --log "$work/frames.log" erase program "$work/across.bin"
sent=$(grep -c -E '^[0-9]+ >> :[0-9A-F]{6}00' "$work/frames.log")
[[ -n "$planned" && "$planned" == "$sent" ]] || fail "--plan planned $planned blocks, the engine sent $sent data records"
stop_sim
finish "kvisp plan"
