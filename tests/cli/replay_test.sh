#!/usr/bin/env bash
# Frame recordings as a user and CI use them: each kept recording replays as
# recorded (one per family, one that met a power cut); a recording altered by
# one byte fails with the call and the line it names; a run recorded now
# replays too; and replay takes nothing but its file.
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
kvisp="$build/bin/kvisp"
recordings="$source_dir/tests/recordings"
work=$(mktemp -d /tmp/kv-replay-XXXXXX)
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
unset KVISP_DRIVER_PATH

failures=0
fail() {
  echo "FAIL: $*"
  echo "--- output"; cat "$work/out" "$work/err" 2>/dev/null
  failures=$((failures + 1))
}
replay() {
  status=0
  timeout 60 "$kvisp" replay "$1" >"$work/out" 2>"$work/err" || status=$?
}

for recording in "$recordings"/*.jsonl; do
  replay "$recording"
  [[ $status -eq 0 ]] && grep -q '^replay +as recorded: [0-9]+ calls, exit status [0-9]+$' -E "$work/out" ||
    fail "$(basename "$recording") does not replay as recorded (status $status)"
done

# kvisp's own look at the line (has it gone?) is replayed as recorded, not
# taken on this machine, where the recorded terminal may not exist or be
# another one.
for name in power_cut_rs232_i01 hang_up_rs232_i01; do
  sed -E 's#/dev/pts/[0-9]+#/dev/kv-replay-no-such-line#g' "$recordings/$name.jsonl" >"$work/moved.jsonl"
  replay "$work/moved.jsonl"
  [[ $status -eq 0 ]] || fail "$name does not replay as recorded on another machine's lines (status $status)"
done
grep -q '"end":{"status":3}' "$recordings/hang_up_rs232_i01.jsonl" || fail "the hang-up's recording does not end with 3"

# One byte of a program record changed (the second digit of its length):
# the call that sends it is named with its line, what was expected and what
# came.
line=$(grep -n -m1 -E '"call":"WriteRS232","dir":">>","bytes":"3A[0-9A-F]{40}' "$recordings/rs232_i01.jsonl" | cut -d: -f1)
awk -v n="$line" 'NR == n {
    at = index($0, "\"bytes\":\"") + 9 + 5
    d = substr($0, at, 1)
    $0 = substr($0, 1, at - 1) (d == "9" ? "8" : d + 1) substr($0, at + 1)
  } { print }' "$recordings/rs232_i01.jsonl" >"$work/altered.jsonl"
cmp -s "$recordings/rs232_i01.jsonl" "$work/altered.jsonl" && fail "the recording was not altered"
[[ $(cmp -l "$recordings/rs232_i01.jsonl" "$work/altered.jsonl" | wc -l) -eq 1 ]] || fail "more than a byte altered"
replay "$work/altered.jsonl"
[[ $status -eq 1 ]] || fail "an altered recording replayed with status $status"
grep -q -E "^kvisp replay: call [0-9]+ \\(line $line\\) differs from the recording: expected WriteRS232 >> \":.*, came WriteRS232 >> \":.* \\(the bytes differ from byte 2 on\\)\$" \
  "$work/err" || fail "the altered line $line is not named"
grep -q "^kvisp: the replay differs from $work/altered.jsonl: call " "$work/err" || fail "no verdict on the altered recording"

# A recording cut short: the run goes on past it.
head -n 10 "$recordings/rs232_i01.jsonl" >"$work/short.jsonl"
replay "$work/short.jsonl"
[[ $status -eq 1 ]] && grep -q "goes past the end of the recording" "$work/err" || fail "a short recording passed"

# A run recorded now, replayed.
coproc SIM { exec "$build/bin/kvisp-sim" --target rs232-i02; }
sim_pid=$SIM_PID
read -r -t 10 port <&"${SIM[0]}" || { echo "kvisp-sim did not start"; exit 1; }
cp "$source_dir/tests/corpus/cortexm/m3_blink.elf" "$work/"
status=0
(cd "$work" && timeout 120 "$kvisp" -d VX3256CM -p "$port" --record-frames now.jsonl erase program m3_blink.elf \
  verify read back.hex >"$work/out" 2>"$work/err") || status=$?
[[ $status -eq 0 ]] || fail "the recorded run failed"
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
head -n1 "$work/now.jsonl" | grep -q '"part":"VX3256CM","protocol":"RS232_I02","hardware":"rs232"' ||
  fail "the header does not name the part, protocol and hardware"
rm "$work/m3_blink.elf" "$work/back.hex"
replay "$work/now.jsonl"
[[ $status -eq 0 ]] || fail "a run recorded now does not replay (status $status)"
[[ -e "$work/back.hex" ]] && fail "the replay wrote its output where the recorded run did"

# Replay takes its file alone; a file that is no recording is refused.
status=0
"$kvisp" -d ZR4410PK replay "$recordings/rs232_i01.jsonl" >"$work/out" 2>"$work/err" || status=$?
[[ $status -eq 2 ]] && grep -q "^kvisp: replay runs alone" "$work/err" || fail "replay took other options"
replay "$source_dir/tests/corpus/c8051/blink.ihx"
[[ $status -eq 2 ]] && grep -q "is not a frame recording of kvisp" "$work/err" || fail "a HEX file was replayed"

[[ $failures -eq 0 ]] || { echo "$failures failures"; exit 1; }
echo "all passed"
