# Sourced by the kvisp tests that run against kvisp-sim: a work directory
# removed at the end, the simulator started and stopped, and failures counted.
# Needs $build.
work=$(mktemp -d /tmp/kv-cli-XXXXXX)
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
# A failed check, with what kvisp printed ($work/out, $work/err).
fail() {
  echo "FAIL: $*"
  echo "--- stdout"; cat "$work/out" 2>/dev/null
  echo "--- stderr"; cat "$work/err" 2>/dev/null
  failures=$((failures + 1))
}

# A simulated target; its port in $port.
start_sim() {
  coproc SIM { exec "$build/bin/kvisp-sim" "$@"; }
  sim_pid=$SIM_PID
  read -r -t 10 port <&"${SIM[0]}" || { echo "kvisp-sim $* did not start"; exit 1; }
}
stop_sim() {
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}
