#!/usr/bin/env bash
# kvisp gang --repeat as an operator uses it: the board is programmed, taken
# away (its boot loader goes quiet), the next one put in (it answers again)
# and programmed; Ctrl-C ends the gang with the passes counted.
set -uo pipefail
build=$1
source_dir=$2
kvisp="$build/bin/kvisp"
work=$(mktemp -d /tmp/kv-repeat-XXXXXX)
sim_pid=
gang=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null
  [[ -n "$gang" ]] && kill -KILL "$gang" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  cat "$work/events" 2>/dev/null | cut -c1-300
  exit 1
}
# A board in the station's socket: a simulated target behind the station's
# fixed port name.
board_in() {
  coproc SIM { exec "$build/bin/kvisp-sim" --target rs232-i01; }
  sim_pid=$SIM_PID
  read -r -t 10 pts <&"${SIM[0]}" || fail "kvisp-sim did not start"
  ln -sfn "$pts" "$work/socket"
}
# The socket's name goes with the board: the terminal the simulator had is
# soon another program's, and a station that opened it would talk to that.
board_out() {
  rm -f "$work/socket"
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}
# Waits until the events hold N lines matching a pattern.
await() {
  for _ in $(seq 600); do
    (($(grep -c -- "$1" "$work/events" 2>/dev/null) >= $2)) && return 0
    sleep 0.1
  done
  fail "no $2 events matching $1"
}

board_in
"$kvisp" -d ZR4410PK --json gang --repeat --station "name=a,port=$work/socket" erase program \
  "$source_dir/tests/corpus/c8051/blink.ihx" verify >"$work/events" 2>"$work/err" &
gang=$!
await '"event":"station-end"' 1
board_out
await '"for":"next-board"' 1  # the station noticed the board is gone
board_in
await '"event":"station-end"' 2
kill -INT "$gang"
status=0
wait "$gang" || status=$?
gang=
[[ $status -eq 0 ]] || fail "the gang stopped by Ctrl-C between boards exited $status"
end=$(grep '"event":"gang-end"' "$work/events") || fail "no gang-end"
[[ $(jq '.stations[0].passes' <<<"$end") -eq 2 && $(jq '.stations[0].failures' <<<"$end") -eq 0 ]] ||
  fail "two boards were not counted as passed: $end"
[[ $(grep -c '"event":"run-start"' "$work/events") -eq 2 ]] || fail "not one run for each board"
python3 "$source_dir/tests/support/validate_events.py" "$build/share/kvisp/events.schema.json" "$work/events" ||
  fail "the events do not hold to the schema"
echo "gang --repeat: all passed"
