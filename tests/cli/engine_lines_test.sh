#!/usr/bin/env bash
# The engine's own text reaches kvisp through its log handler: standard
# output carries only what kvisp means to print, the engine's lines go to
# standard error, each ended and in the engine's order, whichever thread
# wrote them. Against kvisp-sim, with a boot loader the image overlaps (the
# engine then warns, and leaves "Programming memory" unended).
source "$(dirname "$0")/cli_lib.sh" "$@"
blink="$source_dir/tests/corpus/c8051/blink.ihx"

start_sim --target rs232-i01
printf ':03001100000000EC\n:00000001FF\n' >"$work/bootloader-64k.hex"  # the size bits, all clear
expect_lines 0 -- -d ZR4410PK -p "$port" -q -m configuration program "$work/bootloader-64k.hex"

# -q: nothing on standard output; the engine's warning as kvisp's, ended.
expect_lines 0 -- -d ZR4410PK -p "$port" -q erase program "$blink"
[[ -s "$work/out" ]] && fail "-q printed on standard output"
diff <(printf 'kvisp: WARNING: The user program and the bootloader overlap!\nkvisp: Programming memory\n') "$work/err" >/dev/null ||
  fail "-q: the engine's lines are not two ended lines on standard error"

# -vv: the frames on standard error, "Programming memory" a line of its own
# and the first record's frame the next one, on every run.
for attempt in 1 2 3; do
  expect_lines 0 -- -d ZR4410PK -p "$port" -vv erase program "$blink" || break
  grep -q -E '^[0-9]+ (>>|<<) |^\*\*\*\*\* ' "$work/out" && fail "-vv: the engine's log on standard output"
  grep -A1 -x 'kvisp: Programming memory' "$work/err" | tail -1 | grep -q -E '^[0-9]+ >> :020000020000FC$' ||
    fail "-vv, run $attempt: the frame after \"Programming memory\" is not on a line of its own"
  grep -q -E 'memory.+>>' "$work/err" && fail "-vv, run $attempt: a frame glued to the engine's line"
done

# -q --log: the log file has the banners and frames, the console none of them.
expect_lines 0 -- -d ZR4410PK -p "$port" -q --log "$work/log.txt" sync
[[ -s "$work/out" || -s "$work/err" ]] && fail "-q --log printed the log"
grep -q '^\*\*\*\*\* ispSyncTarget \*\*\*\*\*$' "$work/log.txt" && grep -q -E '^[0-9]+ << U' "$work/log.txt" ||
  fail "the log file lacks the banners or the frames"
stop_sim

finish "kvisp engine lines"
