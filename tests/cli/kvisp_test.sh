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
expect 0 '^Usage: kvisp ' '^Exit status:$' '^  7  stopped by the user' -- --help
expect 0 '^kvisp [0-9.]+$' '^engine: KAVRO_DLL 1\.0\.3\.0 \(.*libKvJniIsp\.so\.1\)$' -- --version
expect 0 '^ZR4410PK$' -- --list-devices
expect 0 '^RS232_I01$' -- --list-protocols
expect 2 '^kvisp: The device switch is missing\.$' -- sync
expect 2 '^kvisp: No operation specified\.$' -- -d ZR4410PK -p /dev/null
expect 2 'not expected|frobnicate' -- -d ZR4410PK -p /dev/null frobnicate
expect 2 '^kvisp: unknown hardware "bluetooth"$' -- -d ZR4410PK -H bluetooth sync
expect 2 '^kvisp: unknown memory "rom"$' '^kvisp: kvisp knows flash, eeprom' -- -d ZR4410PK -p /dev/null -m rom sync
expect 2 '^kvisp: Invalid baudrate\.$' 'takes 1200, 1800, .*921600$' -- -d ZR4410PK -p /dev/null -b 12345 sync
expect 2 '^kvisp: Invalid port selection\.$' -- -d ZR4410PK sync
# An unknown part: the known ones, and the name that differs only in case.
expect 2 '^kvisp: unknown part "zr4410pk"$' 'known parts: .*ZR4410PK.*\(names are case-sensitive\); did you mean ZR4410PK\?$' \
  -- -d zr4410pk -p /dev/null sync
# A port that is not there: the register's message, then the reason.
expect 3 '^kvisp: opening /dev/kv-no-such-tty failed: Cannot open port\. \(error 15\)$' \
  '^kvisp: /dev/kv-no-such-tty: no such file' -- -d ZR4410PK -p /dev/kv-no-such-tty sync
expect 3 'Cannot open port\.' 'is not a terminal device' -- -d ZR4410PK -p "$source_dir/README.md" sync
# No Java runtime: the engine says so, kvisp says where it looked.
JAVA_HOME=/nonexistent/kvisp-java expect 1 "^Can't load jvm\.dll$" "^kvisp: cannot start the engine's Java host layer" \
  -- -d ZR4410PK -p /dev/null sync

# ---- against a simulated target ----
start_sim --target rs232-i01
expect 0 '^start +done in [0-9.]+ s: ZR4410PK$' "^connect +done in [0-9.]+ s: rs232 on $port at 115200 baud\$" \
  -- -d ZR4410PK -p "$port" sync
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
# In a pseudo-terminal: the same run, as a person sees it.
script -q -e -c "'$kvisp' -d ZR4410PK -p '$port' sync" /dev/null >"$work/out" 2>"$work/err" || fail "kvisp in a pty failed"
grep -q -E 'connect +done in' "$work/out" || fail "kvisp in a pty printed no step"
stop_sim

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
stop_sim

((failures == 0)) && echo "kvisp: fine"
exit $((failures > 0))
