#!/usr/bin/env bash
# kvisp as a user runs it, against kvisp-sim: through a pipe and in a
# pseudo-terminal, with its exit statuses, messages and progress.
set -uo pipefail
build=$1
source_dir=$2
kvisp="$build/bin/kvisp"
work=$(mktemp -d /tmp/kv-cli-XXXXXX)
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  echo "--- stdout"; cat "$work/out" 2>/dev/null
  echo "--- stderr"; cat "$work/err" 2>/dev/null
  failures=$((failures + 1))
}

# Runs kvisp through pipes; the status in $status, the output in $work/out and $work/err.
run() {
  status=0
  timeout 120 "$kvisp" "$@" >"$work/out" 2>"$work/err" || status=$?
}

# expect STATUS PATTERN-IN-OUTPUT... -- ARGS...: the status, and each pattern
# found in standard output or error.
expect() {
  local want=$1
  shift
  local patterns=()
  while [[ $1 != -- ]]; do
    patterns+=("$1")
    shift
  done
  shift
  run "$@"
  [[ $status -eq $want ]] || { fail "kvisp $* gave $status, expected $want"; return; }
  for p in "${patterns[@]}"; do
    grep -q -E -- "$p" "$work/out" "$work/err" || { fail "kvisp $*: no line matches '$p'"; return; }
  done
}

# A simulated target; its port in $port.
start_sim() {
  coproc SIM { exec "$build/bin/kvisp-sim" "$@"; }
  sim_pid=$SIM_PID
  read -r -t 10 port <&"${SIM[0]}" || { echo "kvisp-sim did not start"; exit 1; }
}
stop_sim() {
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}

# ---- what needs no target ----
expect 2 '^kvisp: No argument was given\. Use -h to get help\.$' -- 
expect 0 '^Usage: kvisp ' '^Exit status:$' '^  7  stopped by the user' '^  program \[FILE\]  ' '^  verify \[FILE\]  ' -- --help
expect 0 '^kvisp [0-9.]+$' '^engine: KAVRO_DLL 1\.0\.3\.0 \(.*libKvJniIsp\.so\.1\)$' -- --version
expect 0 '^ZR4410PK$' -- --list-devices
expect 0 '^RS232_I01$' -- --list-protocols
expect 2 '^kvisp: The device switch is missing\.$' -- sync
expect 2 '^kvisp: No operation specified\.$' -- -d ZR4410PK -p /dev/null
expect 2 '^kvisp: .*not expected: frobnicate$' '^kvisp: the operations are sync, erase, ' -- -d ZR4410PK -p /dev/null frobnicate
expect 2 '^kvisp: unknown hardware "bluetooth"$' -- -d ZR4410PK -H bluetooth sync
expect 2 '^kvisp: unknown memory "rom"$' '^kvisp: the memories of ZR4410PK are flash, bootloader' -- -d ZR4410PK -p /dev/null -m rom sync
expect 2 '^kvisp: Invalid baudrate\.$' 'takes 1200, 1800, .*921600$' -- -d ZR4410PK -p /dev/null -b 12345 sync
expect 2 '^kvisp: Invalid port selection\.$' -- -d ZR4410PK sync
# An unknown part: the known ones, and the name that differs only in case.
expect 2 '^kvisp: unknown part "zr4410pk"$' 'known parts: .*ZR4410PK.*\(names are case-sensitive\); did you mean ZR4410PK\?$' \
  -- -d zr4410pk -p /dev/null sync
# A port that is not there: the register's message, then the reason.
expect 3 '^kvisp: opening /dev/kv-no-such-tty failed: Cannot open port\. \(error 15\)$' \
  '^kvisp: /dev/kv-no-such-tty: no such file' -- -d ZR4410PK -p /dev/kv-no-such-tty sync
[[ $(grep -c 'kv-no-such-tty: ' "$work/err") -eq 1 ]] || fail "the reason of a missing port is given twice"
expect 3 'Cannot open port\.' 'is not a terminal device' -- -d ZR4410PK -p "$source_dir/README.md" sync
# No Java runtime: the engine says so, kvisp says where it looked.
JAVA_HOME=/nonexistent/kvisp-java expect 1 "^Can't load jvm\.dll$" "^kvisp: cannot start the engine's Java host layer" \
  -- -d ZR4410PK -p /dev/null sync

# ---- against a simulated target ----
start_sim --target rs232-i01
expect 0 '^engine +done in [0-9.]+ s: ZR4410PK$' "^connect +done in [0-9.]+ s: rs232 on $port at 115200 baud\$" \
  -- -d ZR4410PK -p "$port" sync
# A run leaves nothing in the temporary directory (the VM's performance data).
"$kvisp" -d ZR4410PK -p "$port" sync >/dev/null 2>&1 &
kvisp_pid=$!
wait "$kvisp_pid" || fail "a sync in the background failed"
[[ -e "/tmp/hsperfdata_$(id -un)/$kvisp_pid" ]] && fail "kvisp left /tmp/hsperfdata_$(id -un)/$kvisp_pid behind"
# -v shows the banners and not the frames; -vv both; --log keeps both in the file.
expect 0 '^\*\*\*\*\* ispSyncTarget \*\*\*\*\*$' -- -d ZR4410PK -p "$port" -v sync
grep -q -E '^[0-9]+ >> ' "$work/out" && fail "-v shows frames"
expect 0 '^[0-9]+ >> U' -- -d ZR4410PK -p "$port" -vv sync
expect 0 -- -d ZR4410PK -p "$port" -q --log "$work/log.txt" sync
[[ -s "$work/out" ]] && fail "-q printed something"
grep -q '^\*\*\*\*\* ispSyncTarget \*\*\*\*\*$' "$work/log.txt" && grep -q -E '^[0-9]+ << U' "$work/log.txt" ||
  fail "the log file lacks the banners or the frames"
# A line that another program holds.
exec {held}<>"$port"
flock -n "$held" || fail "cannot lock the simulated line"
expect 3 'Cannot open port\.' "is busy" -- -d ZR4410PK -p "$port" sync
exec {held}>&-
# A line the user may not open: the group to join.
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
# (only where an ordinary user can run this build at all)
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null && as_nobody "$kvisp" --list-devices 2>/dev/null | grep -q ZR4410PK; then
  chgrp dialout "$port" 2>/dev/null || chgrp tty "$port"
  chmod 660 "$port"
  group=$(stat -c %G "$port")
  status=0
  as_nobody "$kvisp" -d ZR4410PK -p "$port" sync >"$work/out" 2>"$work/err" ||
    status=$?
  [[ $status -eq 3 ]] || fail "a line without permission gave $status, expected 3"
  grep -q "permission denied; add your user to the group \"$group\" (sudo usermod -aG $group \$USER)" "$work/err" ||
    fail "no group hint for a line without permission"
fi
# In a pseudo-terminal: the same run, as a person sees it.
script -q -e -c "'$kvisp' -d ZR4410PK -p '$port' sync" /dev/null >"$work/out" 2>"$work/err" || fail "kvisp in a pty failed"
grep -q -E 'connect +done in' "$work/out" || fail "kvisp in a pty printed no step"
stop_sim

# ---- the operations ----
blink="$source_dir/tests/corpus/c8051/blink.ihx"
start_sim --target rs232-i01
expect 0 '^erase +done in' '^blankcheck +done in .*: flash is blank$' '^program +done in' '^verify +done in .* match ' \
  "^read +done in .* written to $work/back.hex\$" '^program: 100% ' \
  -- -d ZR4410PK -p "$port" erase blankcheck program "$blink" verify read "$work/back.hex"
srec_cat "$work/back.hex" -intel -crop 0 0xA1 -o "$work/back.bin" -binary &&
  cmp -s "$work/back.bin" "$source_dir/tests/corpus/c8051/blink.ref.bin" || fail "what was read back is not what was programmed"
# Through a pipe the progress is percentage lines; in a terminal a bar, redrawn in place.
grep -q $'\r' "$work/out" && fail "a pipe got a redrawn bar"
script -q -e -c "'$kvisp' -d ZR4410PK -p '$port' verify '$blink'" /dev/null >"$work/out" 2>&1 || fail "verify in a pty failed"
grep -q -E $'\rverify +\\[#{30}\\] 100%  [0-9]+/[0-9]+ bytes' "$work/out" || fail "no progress bar in a pty"
# Another image than the target holds: a verify mismatch, with the address.
expect 5 '^kvisp: verify failed: Verify device fail at 0x[0-9A-F]+ \(error 26\)$' \
  -- -d ZR4410PK -p "$port" verify "$source_dir/tests/corpus/c8051/table.ihx"
expect 2 '^kvisp: verify needs a file' -- -d ZR4410PK -p "$port" verify
# File errors name the file (and the line of a HEX error).
printf ':10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\n:00000001FF\n' >"$work/bad.hex"
expect 8 '^kvisp: loading .*bad\.hex failed: Invalid HEX file checksum\. \(error 24\)$' 'bad\.hex, line 1' \
  -- -d ZR4410PK -p "$port" program "$work/bad.hex"
# (a file that is not there fails before the engine starts)
expect 8 "^kvisp: loading $work/none\.hex failed: Cannot open file\.\$" "^kvisp: $work/none\.hex: No such file or directory\$" \
  -- -d ZR4410PK -p /dev/kv-no-such-tty erase program "$work/none.hex"
grep -q '^engine ' "$work/out" && fail "the engine started for a file that is not there"
stop_sim

# A boot loader that the image overlaps: the engine's warning leaves its last
# line unended; kvisp shows both lines as its own on standard error, each
# ended, and its progress still starts on a line of its own, in a pipe, in a
# terminal and with the banners shown.
start_sim --target rs232-i01
printf ':03001100000000EC\n:00000001FF\n' >"$work/bootloader-64k.hex"  # the size bits, all clear
expect 0 -- -d ZR4410PK -p "$port" -m configuration program "$work/bootloader-64k.hex"
for how in pipe pty verbose; do
  : >"$work/err"
  case $how in
    pipe) run -d ZR4410PK -p "$port" erase program "$blink" ;;
    pty) script -q -e -c "'$kvisp' -d ZR4410PK -p '$port' erase program '$blink'" /dev/null >"$work/out" 2>&1 ;;
    verbose) run -v -d ZR4410PK -p "$port" erase program "$blink" ;;
  esac
  cat "$work/out" "$work/err" | tr -d '\r' >"$work/lines"
  grep -q '^kvisp: WARNING: The user program and the bootloader overlap!$' "$work/lines" &&
    grep -q '^kvisp: Programming memory$' "$work/lines" && grep -q -E '^program(: | +\[)' "$work/lines" ||
    fail "$how: the progress shares the engine's unended line"
  [[ $how == pty ]] || ! grep -q -E 'WARNING|Programming memory' "$work/out" || fail "$how: the engine's lines on standard output"
done
stop_sim

# An ELF file, by its extension, into a part whose memory starts at 0x08000000.
start_sim --target rs232-i02
expect 0 '^load +done in .*m3_blink\.elf$' '^verify +done in .*: 0x0 to 0x103 match ' \
  -- -d VX3256CM -p "$port" erase program "$source_dir/tests/corpus/cortexm/m3_blink.elf" verify
expect 8 'loading .* failed' -- -d VX3256CM -p "$port" -f elf program "$blink"
stop_sim

# A target that refuses writes: programming is refused, and a verify then fails.
start_sim --target rs232-i01 --protect
expect 4 '^kvisp: program failed: Device protection is set\. \(error 19\)$' -- -d ZR4410PK -p "$port" --no-erase program "$blink"
expect 5 'Verify device fail at 0x' -- -d ZR4410PK -p "$port" verify "$blink"
stop_sim

# A target that answers nothing: cannot connect.
start_sim --target rs232-i01 --silent
expect 3 '^kvisp: synchronising with the boot loader failed: ' 'is the target in its boot loader' \
  -- -d ZR4410PK -p "$port" sync
expect 2 'timeout' -- -d ZR4410PK -p "$port" --timeout 5 sync
stop_sim

# A line that hangs up after the sync and the check of the boot loader (its
# signature byte takes 3 replies): it went away, as if unplugged.
start_sim --target rs232-i01 --hang-up-after 4
expect 3 '^kvisp: erase failed: Cannot write to port\. \(error 17\)$' -- -d ZR4410PK -p "$port" erase
stop_sim

# A target that answers the sync and the check of the boot loader and then
# falls silent: the operation times out, on the calling thread (erase) and on
# a worker (program, verify).
for op in erase "program $blink" "verify $blink"; do
  start_sim --target rs232-i01 --silent-after 4
  read -r -a words <<<"$op"
  expect 6 "^kvisp: ${words[0]} failed: Timeout error\\. \\(error 4\\)\$" -- -d ZR4410PK -p "$port" --no-erase "${words[@]}"
  stop_sim
done

# Ctrl-C during a long operation stops it after a block and says where.
start_sim --target rs232-i01 --baud 9600
# --foreground: timeout then passes the signal to kvisp alone, once (without it
# it also signals its whole group, and kvisp sees a second Ctrl-C).
timeout --foreground 120 "$kvisp" -d ZR4410PK -p "$port" --no-erase program "$source_dir/tests/corpus/c8051/big16.hex" >"$work/out" 2>"$work/err" &
kvisp_pid=$!
for _ in $(seq 600); do
  grep -q '^connect ' "$work/out" && break
  sleep 0.1
done
sleep 1
kill -INT "$kvisp_pid"
status=0
wait "$kvisp_pid" || status=$?
[[ $status -eq 7 ]] || fail "Ctrl-C gave $status, expected 7"
grep -q -E '^kvisp: program stopped by the user at 0x[0-9A-F]+ \([0-9]+% done' "$work/err" || fail "no report of where it stopped"
stop_sim

# ---- configuration bytes, image bytes, the start, the debug programmer ----
start_sim --target rs232-i01
expect 0 '^signature: 58 4B 56 01$' '^software_boot_vector: FC$' \
  -- -d ZR4410PK -p "$port" signature read-byte software_boot_vector
expect 0 '^software_boot_vector: AB$' -- -d ZR4410PK -p "$port" write-byte Software-Boot-Vector=0xab read-byte software_boot_vector
expect 0 '^hardware byte: 7F$' -- -d ZR4410PK -p "$port" fuse x2 on
expect 0 '^hardware byte: 3F$' -- -d ZR4410PK -p "$port" fuse BLJB on
expect 0 '^hardware byte: BF$' -- -d ZR4410PK -p "$port" fuse x2 off
expect 2 '^kvisp: the byte device_id1 cannot be written$' -- -d ZR4410PK -p "$port" write-byte device_id1=01
expect 2 '^kvisp: unknown byte "sbv"$' '^kvisp: kvisp knows bootloader_version, ' -- -d ZR4410PK -p "$port" read-byte sbv
expect 2 '^kvisp: unknown fuse "osc"$' -- -d ZR4410PK -p "$port" fuse osc on
expect 2 'is no byte' -- -d ZR4410PK -p "$port" fill 0 15 1FF
expect 2 'not in \{10,16\}' -- -d ZR4410PK -p "$port" serialize 0x200 1234 --radix 8
expect 0 '^fill +done' '^serialize +done in [0-9.]+ s: 1234$' '^start +done in [0-9.]+ s: the application at 0x2000$' \
  -- -d ZR4410PK -p "$port" fill 0x100 0x10f a5 serialize 0x200 1234 --format ascii start 0x2000
expect 0 'the application, with a reset$' -- -d ZR4410PK -p "$port" start --reset
expect 2 'does not fit four hexadecimal digits$' -- -d ZR4410PK -p "$port" start 0x10000
expect 0 '^Usage: kvisp serialize \[OPTIONS\] \[ADDR\] \[NUMBER\]' '--format' -- serialize --help
stop_sim
start_sim --target ocd
expect 0 '^ocd init +done' -- -d ZR4410PK -p "$port" ocd init r51
expect 0 '^ocd exit +done' -- -d ZR4410PK -p "$port" ocd exit
expect 2 '^kvisp: unknown OCD target "z80"$' -- -d ZR4410PK -p "$port" ocd init z80
expect 2 '^kvisp: unknown ocd action "go"$' -- -d ZR4410PK -p "$port" ocd go
# ---- a CAN node behind a simulated serial-line CAN adapter ----
start_sim --target can-00
expect 0 "^connect +done in [0-9.]+ s: can-serial node 1 at 500 kbit/s through the adapter on $port\$" \
  -- -d ZC4064CA -H can-serial -p "$port" sync
# The node is still open from the run before: its selection answers closed,
# and kvisp selects it once more.
expect 0 '^[0-9]+ << 710 02 0100$' '^[0-9]+ << 710 02 0101$' -- -d ZC4064CA -H can-serial -p "$port" --bitrate 125 -vv sync
expect 6 'selecting CAN node 9 failed: Timeout error\.' 'is the node on the bus' \
  -- -d ZC4064CA -H can-serial -p "$port" --node 9 sync
expect 2 '^kvisp: Invalid CAN bit rate\.$' -- -d ZC4064CA -H can-serial -p "$port" --bitrate 333 sync
expect 2 '^kvisp: Invalid CAN node\.$' -- -d ZC4064CA -H can-serial -p "$port" --node 256 sync
expect 0 '^blankcheck +done in .*: flash is blank$' '^program +done in' '^verify +done in .* match ' \
  "^read +done in .* written to $work/can.hex\$" \
  -- -d ZC4064CA -H can-serial -p "$port" erase blankcheck program "$blink" verify read "$work/can.hex"
srec_cat "$work/can.hex" -intel -crop 0 0xA1 -o "$work/can.bin" -binary &&
  cmp -s "$work/can.bin" "$source_dir/tests/corpus/c8051/blink.ref.bin" || fail "the CAN node does not hold what was programmed"
stop_sim

((failures == 0)) && echo "kvisp: fine"
exit $((failures > 0))
