#!/usr/bin/env bash
# kvisp waiting for a target: a sync whose reply is lost is tried again (and
# says so), and Ctrl-C during any wait for a reply ends kvisp at once with 7.
set -uo pipefail
build=$1
source "$(dirname "$0")/lib.sh"

# DROPPED|STATUS|NOTES: the sync's first replies lost, the exit status, and
# how many "trying again" notes say so.
while IFS='|' read -r dropped want notes; do
  start_sim --target rs232-i01 --drop "$dropped"
  status=0
  timeout 60 "$kvisp" -d ZR4410PK -p "$port" sync >"$work/out" 2>"$work/err" || status=$?
  seen=$(grep -c -E '^kvisp: no answer to the sync \(Timeout error\.\); trying again \([23] of 3\)$' "$work/err")
  [[ $status -eq $want && $seen -eq $notes ]] || fail "$dropped dropped: status $status, $seen notes"
  if ((want == 3)); then
    grep -q '^kvisp: tried 3 times: is the target in its boot loader' "$work/err" || fail "no word of the three tries"
  fi
  stop_sim
done <<'CASES'
1|0|1
2|0|2
3|3|2
CASES
# -q keeps the notes to itself.
start_sim --target rs232-i01 --drop 1
timeout 60 "$kvisp" -q -d ZR4410PK -p "$port" sync >"$work/out" 2>"$work/err" || fail "-q sync after a dropped reply failed"
[[ -s "$work/out" || -s "$work/err" ]] && fail "-q printed something"
stop_sim
# An S-series target drops its reply the same way.
start_sim --target rs232-s00 --drop 1
timeout 60 "$kvisp" -d ZR2108SA -p "$port" sync >"$work/out" 2>"$work/err" || fail "S series: the second sync failed"
stop_sim

# Ctrl-C while kvisp waits for a reply that will not come (a minute a try;
# connecting takes four replies: the sync, the look at a signature byte that
# an echo cannot give, and the memory's selection):
# kvisp ends at once with 7. Were the wait not ended, the test's own limit
# would end kvisp first, with another status.
# TARGET-OPTIONS|SHOWN-FIRST|OPERATION
while IFS='|' read -r sim_options shown operation; do
  read -r -a sim_words <<<"$sim_options"
  start_sim --target rs232-i01 "${sim_words[@]}"
  : >"$work/out"
  timeout --foreground 100 "$kvisp" -d ZR4410PK -p "$port" --timeout 60 "$operation" >"$work/out" 2>"$work/err" &
  kvisp_pid=$!
  seen=
  for _ in $(seq 600); do
    grep -q "$shown" "$work/out" && seen=1 && break
    sleep 0.1
  done
  [[ -n "$seen" ]] || fail "$operation: kvisp never showed $shown"
  sleep 0.5
  kill -INT "$kvisp_pid"
  status=0
  wait "$kvisp_pid" || status=$?
  [[ $status -eq 7 ]] || fail "Ctrl-C during $operation gave $status, expected 7"
  grep -q "^kvisp: stopped by the user during $operation\$" "$work/err" || fail "no word of the stop during $operation"
  stop_sim
done <<'CASES'
--silent|^engine |sync
--silent-after 4|^connect |erase
--silent-after 4|^connect |signature
CASES

finish "kvisp waits"
