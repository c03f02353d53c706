#!/usr/bin/env bash
# A program erases the flash first and verifies after, unless the run does
# it already or --no-erase / --no-verify say not to; the step lines say why
# a step ran. The image that fill sets is programmed by program without a
# file. Numbers are hexadecimal everywhere, bare or after 0x. Against
# kvisp-sim, through pipes.
source "$(dirname "$0")/cli_lib.sh" "$@"
corpus="$source_dir/tests/corpus/c8051"

steps() { grep -E '^[a-z-]+ +done' "$work/out" | awk '{print $1}' | tr '\n' ' '; }
reads_back_as() {
  srec_cat "$work/back.hex" -intel -crop 0 "$2" -o "$work/back.bin" -binary && cmp -s "$work/back.bin" "$1"
}

start_sim --target rs232-i01
expect_lines 0 -- -d ZR4410PK -p "$port" --no-verify program "$corpus/table.ihx"
# A program over an older image: erased first, verified after, and the target
# holds the new image.
expect_lines 0 '^erase +done in .*: flash \(before program; --no-erase leaves it out\)$' \
  '^verify +done in .*: 0x0 to 0xA0 match .*blink\.ihx \(after program; --no-verify leaves it out\)$' \
  -- -d ZR4410PK -p "$port" program "$corpus/blink.ihx" read "$work/back.hex"
[[ $(steps) == "engine load connect erase program verify read " ]] || fail "the steps ran as: $(steps)"
reads_back_as "$corpus/blink.ref.bin" 0xA1 || fail "the target does not hold the image programmed over another"

# The run's own erase and verify are not done twice; a verify before the next
# program covers the first one.
while IFS='|' read -r ran args; do
  read -r -a words <<<"$args"
  expect_lines 0 -- -d ZR4410PK -p "$port" "${words[@]}"
  [[ $(steps) == "$ran" ]] || fail "kvisp $args ran $(steps), expected $ran"
done <<EOF_RUNS
engine load connect erase blankcheck program verify |erase blankcheck program $corpus/blink.ihx
engine load connect erase program verify |program $corpus/blink.ihx verify
engine load load connect erase program verify program verify |program $corpus/blink.ihx verify program $corpus/blink.ihx
engine load load connect erase program verify program verify |program $corpus/blink.ihx program $corpus/blink.ihx
engine load connect program |--no-erase --no-verify program $corpus/blink.ihx
EOF_RUNS

# Opting out over an older image: the program passes, and a verify then finds
# what the erase would have cleared.
expect_lines 0 -- -d ZR4410PK -p "$port" --no-verify program "$corpus/table.ihx"
expect_lines 0 -- -d ZR4410PK -p "$port" --no-erase --no-verify program "$corpus/blink.ihx"
expect_lines 5 '^kvisp: verify failed: Verify device fail at 0x' -- -d ZR4410PK -p "$port" verify "$corpus/blink.ihx"

# fill changes the image; program without a file programs it as it stands.
expect_lines 0 '^fill +done in .*: 0x0 to 0xFF with A5 \(in the image\)$' '^program +done in .*: 0x0 to 0xFF$' \
  '^verify +done in .*: 0x0 to 0xFF match fill 0x0 to 0xFF with A5 ' \
  -- -d ZR4410PK -p "$port" fill 0 FF A5 program read "$work/back.hex"
head -c 256 /dev/zero | tr '\0' '\245' >"$work/a5.bin"
reads_back_as "$work/a5.bin" 0x100 || fail "the filled image is not what the target holds"
# A file and a fill over it: the program writes both.
expect_lines 0 '^program +done in .*: 0x0 to 0x10F$' '^verify +done in .*: 0x0 to 0x10F match .*blink\.ihx, fill 0x100 to 0x10F with 5A ' \
  -- -d ZR4410PK -p "$port" program "$corpus/blink.ihx" fill 100 10F 5A program
expect_lines 2 '^kvisp: program needs a FILE, or an image' -- -d ZR4410PK -p "$port" program
# Another memory than the flash: no erase, which would clear the flash.
expect_lines 0 -- -d ZR4410PK -p "$port" -m configuration fill 0 3 00 program
[[ $(steps) == "engine fill connect program verify " ]] || fail "a program of the configuration bytes ran $(steps)"

# One number syntax: hexadecimal, bare or after 0x, for addresses and values.
while IFS='|' read -r want pattern args; do
  read -r -a words <<<"$args"
  expect_lines "$want" "$pattern" -- -d ZR4410PK -p "$port" "${words[@]}"
done <<EOF_NUMBERS
0|^start +done in .*: the application at 0x2000$|start 2000
0|^start +done in .*: the application at 0x001F$|start 0X1f
0|^fill +done in .*: 0x10 to 0x1F with A5 |fill 0x10 1f 0xa5
2|^kvisp: the start address 10000 does not fit four hexadecimal digits$|start 10000
2|^kvisp: the low address "1G" is no address$|fill 1G 20 00
2|^kvisp: the value "100" is no byte$|fill 0 1 100
EOF_NUMBERS
stop_sim

finish "kvisp safe defaults"
