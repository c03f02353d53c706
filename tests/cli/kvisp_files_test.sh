#!/usr/bin/env bash
# kvisp's files beyond Intel HEX and ELF, as a user runs it against kvisp-sim:
# raw binary in and out (by -f bin or .bin, at --base), standard input for
# program and verify, standard output for read (holding the data alone).
set -uo pipefail
build=$1
source_dir=$2
corpus="$source_dir/tests/corpus"
source "$(dirname "$0")/lib.sh"

blink_bin="$corpus/c8051/blink.ref.bin"
start_sim --target rs232-i01
# A raw binary, by its extension, programmed, verified and read back raw.
expect 0 '^read +done in .*: 0x0 to 0xA0 written to .*back\.bin$' -d ZR4410PK -p "$port" \
  erase program "$blink_bin" verify "$blink_bin" read "$work/back.bin"
cmp -s "$work/back.bin" "$blink_bin" || fail "a raw read is not what a raw program wrote"
# ... and what the target holds is the Intel HEX file's image.
expect 0 '' -d ZR4410PK -p "$port" verify "$corpus/c8051/blink.ihx"
# -f bin for a name without the extension; --base moves it (hexadecimal).
cp "$blink_bin" "$work/image.dat"
expect 0 '^program +done in .*: 0x100 to 0x1A0$' -d ZR4410PK -p "$port" -f bin --base 100 erase program "$work/image.dat" \
  read "$work/moved.bin"
cmp -s "$work/moved.bin" "$blink_bin" || fail "--base 100: the bytes read back differ"
# A binary that does not fit the memory, or lies below it, is refused with the memory's range.
head -c 70000 /dev/zero >"$work/big.bin"
expect 8 "^kvisp: 70000 bytes at 0x0 do not fit ZR4410PK's flash, 0x0 to 0xFFFF\$" -d ZR4410PK -p "$port" program "$work/big.bin"
expect 8 "do not fit ZR4410PK's flash" -d ZR4410PK -p "$port" --base FFF0 program "$blink_bin"
expect 2 '^kvisp: --base "0x10000g" is no address$' -d ZR4410PK -p "$port" --base 0x10000g program "$blink_bin"
: >"$work/empty.bin"
expect 8 "^kvisp: $work/empty\\.bin holds no data\$" -d ZR4410PK -p "$port" program "$work/empty.bin"

# Standard input: Intel HEX by its first byte, raw bytes with -f bin, and
# nothing else without -f.
input="$corpus/c8051/blink.ihx" expect 0 '^load +done in .*: standard input$' -d ZR4410PK -p "$port" erase program - verify
grep -q -E '^verify +done in .*match standard input$' "$work/out" || fail "the verify does not name standard input"
input="$blink_bin" expect 0 '' -d ZR4410PK -p "$port" -f bin verify -
input="$blink_bin" expect 8 '^kvisp: standard input holds neither Intel HEX nor ELF: give -f bin for raw bytes$' \
  -d ZR4410PK -p "$port" verify -
input="$corpus/c8051/blink.ihx" expect 2 '^kvisp: standard input \(-\) is given as a file more than once$' \
  -d ZR4410PK -p "$port" program - verify -
# A HEX error on standard input names it.
printf ':10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\n:00000001FF\n' >"$work/bad.hex"
input="$work/bad.hex" expect 8 'standard-input\.hex, line 1' -d ZR4410PK -p "$port" program -

# Standard output carries the data alone, even with the engine's banners on:
# kvisp's steps and the engine's lines go to standard error.
expect 0 '^read +done in .*written to standard output$' -v -d ZR4410PK -p "$port" program "$corpus/c8051/blink.ihx" read -
grep -q -v -E $'^:[0-9A-F]+\r?$' "$work/out" && fail "read - put more than Intel HEX on standard output"
grep -q '^\*\*\*\*\* ispReadDevice' "$work/err" || fail "the engine's banners did not reach standard error"
srec_cat "$work/out" -intel -o "$work/out.bin" -binary && cmp -s "$work/out.bin" "$blink_bin" ||
  fail "read - wrote other bytes"
expect 0 '' -f bin -d ZR4410PK -p "$port" program "$blink_bin" read -
cmp -s "$work/out" "$blink_bin" || fail "-f bin read - wrote other bytes"
# In a terminal, with standard output to a file, the progress bar is drawn on standard error.
script -q -e -c "'$kvisp' -f bin -d ZR4410PK -p '$port' program '$blink_bin' read - >'$work/pty.bin'" /dev/null \
  >"$work/out" 2>&1 || fail "read - in a pty failed"
cmp -s "$work/pty.bin" "$blink_bin" || fail "read - in a pty wrote other bytes"
grep -q -E $'\rread +\\[#+\\] 100%' "$work/out" || fail "no progress bar in a pty with standard output to a file"
stop_sim

# A read that fails leaves the raw file it would have replaced as it was, and
# no temporary file beside it.
start_sim --target rs232-i01 --silent-after 1
echo "old contents" >"$work/kept.bin"
expect 6 'Timeout error' -d ZR4410PK -p "$port" read "$work/kept.bin"
[[ $(cat "$work/kept.bin") == "old contents" ]] || fail "a failed read changed its output file"
[[ $(ls -A "$work" | grep -c kvisp-) -eq 0 ]] || fail "a failed read left a temporary file: $(ls -A "$work")"
stop_sim

# A part whose memory starts at 0x08000000: a binary goes to the memory's
# first address unless --base says otherwise, and a record never crosses a
# 64 KiB boundary (0x20 bytes across 0x08010000).
start_sim --target rs232-i02
expect 0 '^program +done in .*: 0x0 to 0x103$' -d VX3256CM -p "$port" erase program "$corpus/cortexm/m3_blink.bin" \
  verify "$corpus/cortexm/m3_blink.hex"
head -c 32 /dev/urandom >"$work/across.bin"
expect 0 '^program +done in .*: 0xFFF0 to 0x1000F$' -d VX3256CM -p "$port" --base 0x0800FFF0 program "$work/across.bin" \
  read "$work/across-back.bin"
cmp -s "$work/across.bin" "$work/across-back.bin" || fail "32 bytes across 64 KiB: read back other bytes"
expect 8 "at 0x100 do not fit VX3256CM's flash, 0x8000000 to 0x803FFFF" -d VX3256CM -p "$port" --base 100 program "$work/across.bin"
stop_sim

finish "kvisp files"
