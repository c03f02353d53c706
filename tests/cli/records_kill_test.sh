#!/usr/bin/env bash
# kvisp killed at random points of recorded runs: every record in the store
# is whole (its steps all there, its serial number settled with it), and no
# run that was told passed lacks its record.
set -uo pipefail
build=$1
source_dir=$2
kvisp="$build/bin/kvisp"
runs=${KV_KILL_RUNS:-12}
work=$(mktemp -d /tmp/kv-kill-XXXXXX)
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

coproc SIM { exec "$build/bin/kvisp-sim" --target rs232-i01; }
sim_pid=$SIM_PID
read -r -t 10 port <&"${SIM[0]}" || { echo "kvisp-sim did not start"; exit 1; }
store="$work/line.db"
"$kvisp" serial-pool "$store" --add boards --start 1 --address 0x1F00 --on-failure reissue >/dev/null
RANDOM=20
for ((run = 0; run < runs; ++run)); do
  "$kvisp" --json --record "$store" --serial-from "$store" --serial-pool boards --station-name "run-$run" \
    -d ZR4410PK -p "$port" erase program "$source_dir/tests/corpus/c8051/blink.ihx" serialize verify \
    >"$work/run-$run.events" 2>/dev/null &
  pid=$!
  # Anywhere from the engine's start to the run's end, and now and then not at all.
  sleep "$((RANDOM % 4)).$((RANDOM % 10))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done

sqlite3 "$store" "PRAGMA integrity_check" | grep -q '^ok$' || fail "the store is damaged"
"$kvisp" records "$store" --format jsonl >"$work/records" || fail "kvisp records failed"
# Whole: each record has every step its run began, the last one with the run's result.
jq -e -s 'all(.[]; (.steps | length) >= 1 and (.result == "pass") == (.steps | all(.result == "pass")))' \
  "$work/records" >/dev/null || fail "a record that is not whole"
jq -e -s 'all(.[] | select(.result == "pass"); (.steps | length) == 4 and .serial != null)' "$work/records" >/dev/null ||
  fail "a passed record without all its steps or its number"
# Told passed: recorded.
told=0
for ((run = 0; run < runs; ++run)); do
  grep -q '"event":"run-end".*"result":"pass"\|"result":"pass".*"event":"run-end"' "$work/run-$run.events" || continue
  told=$((told + 1))
  jq -e -s --arg s "run-$run" 'any(.[]; .station == $s and .result == "pass")' "$work/records" >/dev/null ||
    fail "run $run was told passed and has no record"
done
# Numbers: a recorded pass's number is used, no number is on two passed devices.
sqlite3 "$store" "SELECT r.serial FROM kvisp_records r JOIN kvisp_serial_numbers n ON n.pool = r.serial_pool AND
  n.value = r.serial WHERE r.result = 'pass' AND n.state <> 'used'" | grep -q . && fail "a passed device's number is not used"
jq -r 'select(.result == "pass") | .serial' "$work/records" | sort | uniq -d | grep -q . && fail "one number on two devices"
echo "$runs runs killed at random, $told told passed, $(wc -l <"$work/records") records"
((failures == 0)) && echo "records under kill: all passed"
exit $((failures > 0))
