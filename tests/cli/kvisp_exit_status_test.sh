#!/usr/bin/env bash
# kvisp's exit status and message for each kind of failure against a
# simulated target that plays it: one row per rule of the status table, the
# register's message with nothing glued to it, a line that goes away at every
# step, a line that only echoes, a file that holds no data.
set -uo pipefail
build=$1
source_dir=$2
source "$(dirname "$0")/lib.sh"

blink="$source_dir/tests/corpus/c8051/blink.ihx"
big="$source_dir/tests/corpus/c8051/big16.hex"
printf ':00000001FF\n' >"$work/end-only.hex"
printf ':0000000000\n:00000001FF\n' >"$work/zero-length.hex"
printf ':020000040001F9\n:00000001FF\n' >"$work/address-only.hex"

# SIMULATOR|STATUS|PATTERN|ARGS: the simulator's options, kvisp's status and
# a line of its standard error. In ARGS, BLINK, BIG and OUT stand for the
# small and the large image and an output file, EMPTY:NAME for a file above.
# The counts of --hang-up-after and --silent-after: the sync and the check of
# the boot loader take 4 replies, the memory's selection 1, programming BIG
# about 480 and verifying it about 60.
while IFS='|' read -r sim want pattern args; do
  [[ -z "$sim" || "$sim" == \#* ]] && continue
  args=${args//BLINK/$blink}
  args=${args//BIG/$big}
  args=${args//OUT/$work/out.hex}
  args=${args//EMPTY:/$work/}
  pattern=${pattern//WORK/$work}
  read -r -a words <<<"$args"
  read -r -a sim_words <<<"$sim"
  start_sim "${sim_words[@]}"
  rm -f "$work/out.hex"
  status=0
  timeout 120 "$kvisp" -p "$port" "${words[@]}" </dev/null >"$work/out" 2>"$work/err" || status=$?
  stop_sim
  if [[ $status -ne $want ]] || ! grep -q -E -- "$pattern" "$work/err"; then
    fail "kvisp-sim $sim; kvisp $args gave $status (expected $want and '$pattern')"
  fi
  # A failed read never leaves its output file.
  if [[ $status -ne 0 && -e "$work/out.hex" ]]; then
    fail "kvisp-sim $sim; kvisp $args left $work/out.hex"
  fi
done <<'EOF_CASES'
# A target that falls silent after the connection: a time-out, with and
# without --timeout (a block whose wait ran out leaves the block reader's 5).
--target rs232-i01 --silent-after 5|6|^kvisp: verify failed: [A-Z][a-z]+ error\. \(error [45]\)$|-d ZR4410PK --timeout 10 verify BLINK
--target rs232-i01 --silent-after 5|6|^kvisp: read failed: [A-Z][a-z]+ error\. \(error [45]\)$|-d ZR4410PK --timeout 10 read OUT
--target rs232-i01 --silent-after 5|6|^kvisp: read failed: Timeout error\. \(error 4\)$|-d ZR4410PK read OUT
# A target that refuses: the register's message alone, the status of a refusal.
--target rs232-i01 --protect 2|4|^kvisp: verify failed: Device protection is set\. \(error 20\)$|-d ZR4410PK verify BLINK
--target rs232-i01 --protect 2|4|^kvisp: read failed: Device protection is set\. \(error 20\)$|-d ZR4410PK read OUT
# A byte that is not blank: the address as kvisp writes it, after the message.
--target rs232-i01|9|^kvisp: blank check failed: Blank check fail at 0x0 \(error 28\)$|-d ZR4410PK program BLINK blankcheck
# The line goes away, at every step.
--target rs232-i01 --hang-up-after 1|3|^kvisp: the line /dev/pts/[0-9]+ has gone away|-d ZR4410PK sync
--target rs232-i01 --hang-up-after 4|3|^kvisp: the line /dev/pts/[0-9]+ has gone away|-d ZR4410PK read-byte nnb
--target rs232-i01 --hang-up-after 6|3|^kvisp: the line /dev/pts/[0-9]+ has gone away|-d ZR4410PK blankcheck
--target rs232-i01 --hang-up-after 100|3|^kvisp: the line /dev/pts/[0-9]+ has gone away|-d ZR4410PK program BIG
--target rs232-i01 --hang-up-after 510|3|^kvisp: the line /dev/pts/[0-9]+ has gone away|-d ZR4410PK program BIG verify
--target rs232-i01 --hang-up-after 10|3|^kvisp: the line /dev/pts/[0-9]+ has gone away|-d ZR4410PK read OUT
--target rs232-s00 --hang-up-after 10|3|^kvisp: the line /dev/pts/[0-9]+ has gone away|-d ZR2108SA read OUT
--target can-00 --hang-up-after 100|3|^kvisp: the line /dev/pts/[0-9]+ has gone away|-d ZC4064CA -H can-serial read OUT
# A memory or an address the part does not have: a usage error.
--target rs232-i01|2|^kvisp: unknown memory "eeprom"$|-d ZR4410PK -m eeprom blankcheck
--target rs232-i01|2|^kvisp: unknown memory "user"$|-d ZR4410PK -m user read OUT
--target rs232-i01|2|^kvisp: the serial number's 1 bytes at 0xFFFFFFFF pass the end of flash \(0xFFFF\)$|-d ZR4410PK serialize 0xFFFFFFFF 1
# What a stopped read keeps is named after OUT: standard output has no name.
--target rs232-i01|2|^kvisp: --keep-partial needs OUT to be a file|-d ZR4410PK erase read - --keep-partial
# A line that sends back what it gets passes the sync of both serial families.
--target echo|3|^kvisp: the line echoes what is sent: is the target in its boot loader\?$|-d ZR4410PK erase
--target echo|3|^kvisp: the line echoes what is sent: is the target in its boot loader\?$|-d ZR4418BT blankcheck
--target echo|3|^kvisp: the line echoes what is sent: is the target in its boot loader\?$|-d ZR2108SA program BLINK
# A file without data is no image of the whole memory.
--target rs232-i01|8|^kvisp: WORK/end-only\.hex holds no data$|-d ZR4410PK program EMPTY:end-only.hex
--target rs232-i01|8|^kvisp: WORK/zero-length\.hex holds no data$|-d ZR4410PK program EMPTY:zero-length.hex
--target rs232-i02|8|^kvisp: WORK/address-only\.hex holds no data$|-d VX3256CM verify EMPTY:address-only.hex
EOF_CASES

# A protocol file without the signature byte's command leaves nothing to
# confirm the boot loader with: the run goes on as before.
home="$work/home"
mkdir -p "$home"
cp -r "$build/share/kvisp/bin" "$build/share/kvisp/parts" "$build/share/kvisp/protocols" "$home/"
grep -v 'name="read_manuf_id' "$build/share/kvisp/protocols/RS232_I01.xml" >"$home/protocols/RS232_I01.xml"
start_sim --target rs232-i01
status=0
KVISP_HOME=$home timeout 120 "$kvisp" -d ZR4410PK -p "$port" erase >"$work/out" 2>"$work/err" || status=$?
stop_sim
[[ $status -eq 0 ]] || fail "a protocol without the signature byte's command gave $status, expected 0"

finish "kvisp exit statuses"
