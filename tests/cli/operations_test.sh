#!/usr/bin/env bash
# How kvisp reads a list of operations, against kvisp-sim: an operation may
# come more than once, each time with its own words, and the run keeps the
# order given.
source "$(dirname "$0")/cli_lib.sh" "$@"
blink="$source_dir/tests/corpus/c8051/blink.ihx"

start_sim --target rs232-i01

# Twice the same operation, with arguments, and an operation's name never
# taken for the optional argument of the one before.
expect_lines 0 -- -d ZR4410PK -p "$port" read-byte nnb read-byte cris write-byte nnb=5A read-byte nnb start --reset start 10 start
grep -E '^(nnb|cris): ' "$work/out" | tr '\n' ' ' | grep -q -x 'nnb: FF cris: FF nnb: 5A ' ||
  fail "the bytes are not read in the order given"
grep -E '^start +done' "$work/out" | sed 's/.*: //' | tr '\n' '|' |
  grep -q -x 'the application, with a reset|the application at 0x0010|the application at 0x0000|' ||
  fail "the three starts did not run as given"
expect_lines 0 -- -d ZR4410PK -p "$port" program "$blink" verify verify read "$work/back.hex" verify "$blink"
[[ $(grep -c -E '^verify +done' "$work/out") -eq 3 && -s "$work/back.hex" ]] || fail "three verifies and a read were asked"
# A missing argument is still one.
expect_lines 2 '^kvisp: NAME is required$' -- -d ZR4410PK -p "$port" read-byte read-byte
stop_sim

finish "kvisp operations"
