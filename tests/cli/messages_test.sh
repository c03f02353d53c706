#!/usr/bin/env bash
# What kvisp says when something fails, and how its steps read: a protected
# target, a verify mismatch with the bytes around it, the session's step
# apart from the start of the application, the engine's banners under -v.
# Against kvisp-sim, through pipes.
source "$(dirname "$0")/cli_lib.sh" "$@"
corpus="$source_dir/tests/corpus/c8051"

# Protection: said to be lifted by an erase, which the default program does.
start_sim --target rs232-i01 --protect
expect_lines 4 '^kvisp: program failed: Device protection is set\. \(error 19\)$' \
  '^kvisp: the target is protected: an erase lifts the protection, and clears the flash ' \
  -- -d ZR4410PK -p "$port" --no-erase program "$corpus/blink.ihx"
expect_lines 0 '^verify +done' -- -d ZR4410PK -p "$port" program "$corpus/blink.ihx"
stop_sim

# A mismatch: the address, what the image holds and the target reads there,
# and the bytes around it. blink and table first differ at offset 5.
start_sim --target rs232-i01
expect_lines 0 -- -d ZR4410PK -p "$port" program "$corpus/blink.ihx"
expect_lines 5 '^kvisp: at 0x5 the image holds 62, the target 93$' '^kvisp: 0x0001 image  00 06 02 00 \[62\] 75 81 07$' \
  '^kvisp:        target 00 06 02 00 \[93\] 75 81 09$' -- -d ZR4410PK -p "$port" verify "$corpus/table.ihx"
# At the image's first byte there is nothing before it to show.
printf ':01000000AA55\n:00000001FF\n' >"$work/one.hex"
expect_lines 5 '^kvisp: at 0x0 the image holds AA, the target 02$' '^kvisp: 0x0000 image  \[AA\]$' \
  -- -d ZR4410PK -p "$port" verify "$work/one.hex"

# The session's step and the start of the application do not share a word.
expect_lines 0 '^engine +done in [0-9.]+ s: ZR4410PK$' '^start +done in [0-9.]+ s: the application at 0x0000$' \
  -- -d ZR4410PK -p "$port" start
[[ $(grep -c '^start ' "$work/out") -eq 1 ]] || fail "two steps are called start"

# -v: the banners, one line each, without the blank lines around them.
expect_lines 0 '^\*\*\*\*\* ispSyncTarget \*\*\*\*\*$' -- -d ZR4410PK -p "$port" -v sync
grep -q -x '' "$work/out" && fail "-v shows blank lines"
stop_sim

finish "kvisp messages"
