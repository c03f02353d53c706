#!/usr/bin/env bash
# kvisp-sim as a script starts it: --help says how long it serves, --detach
# returns with the port while the target serves in the background, and the
# pid file names the process until it is told to stop.
set -uo pipefail
build=$1
sim="$build/bin/kvisp-sim"
source "$(dirname "$0")/lib.sh"

"$sim" --help >"$work/help" || fail "--help failed"
grep -q 'serves until its standard input' "$work/help" && grep -q -- '--detach' "$work/help" ||
  fail "--help does not say how long kvisp-sim serves"

# Detached: the port on standard output, the process in the background, in a
# session of its own (no terminal to stop it), and the pid file written
# before the port is printed.
port=$(timeout 20 "$sim" --target rs232-i01 --detach --pid-file "$work/sim.pid" </dev/null) || fail "--detach failed"
[[ -c "$port" ]] || fail "--detach printed '$port', no terminal"
pid=$(cat "$work/sim.pid" 2>/dev/null)
[[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null || fail "the pid file names no running process"
[[ $(ps -o sid= -p "$pid" | tr -d ' ') == "$pid" ]] || fail "the detached target is not in a session of its own"
timeout 60 "$kvisp" -d ZR4410PK -p "$port" sync >"$work/out" 2>&1 || { fail "kvisp cannot reach the detached target"; cat "$work/out"; }
kill "$pid"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the detached target outlived SIGTERM"
[[ -e "$work/sim.pid" ]] && fail "the pid file outlived its process"

# A pid file that cannot be written: the caller says so, and nothing is left serving.
status=0
timeout 20 "$sim" --target rs232-i01 --detach --pid-file "$work/none/sim.pid" >"$work/out" 2>"$work/err" || status=$?
[[ $status -eq 1 ]] && grep -q "kvisp-sim: --pid-file $work/none/sim.pid: No such file or directory" "$work/err" ||
  fail "an unwritable pid file gave $status: $(cat "$work/err")"
[[ -s "$work/out" ]] && fail "a failed --detach printed a port"
pgrep -f -- "--pid-file $work/none/sim.pid" >/dev/null && fail "a failed --detach left a process behind"

# In the foreground the pid file goes when the input ends.
(sleep 1) | timeout 20 "$sim" --target rs232-i01 --pid-file "$work/fg.pid" >"$work/out" || fail "the foreground target failed"
[[ -e "$work/fg.pid" ]] && fail "the foreground pid file outlived its process"

finish "kvisp-sim serving"
