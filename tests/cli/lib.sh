# What kvisp's end-to-end tests share; sourced with the build directory in
# $build. A work directory removed at the end (with the target), failures
# counted, a simulated target started in the background, and kvisp run with
# its status and output kept.
kvisp="$build/bin/kvisp"
work=$(mktemp -d /tmp/kv-test-XXXXXX)
failures=0
cleanup() {
  [[ -s "$work/sim.pid" ]] && kill "$(cat "$work/sim.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- stdout"; head -c 3000 "$work/out" 2>/dev/null
  echo "--- stderr"; head -c 3000 "$work/err" 2>/dev/null
  failures=$((failures + 1))
}

# kvisp-sim OPTIONS..., detached; its terminal in $port.
start_sim() {
  port=$("$build/bin/kvisp-sim" --detach --pid-file "$work/sim.pid" "$@" </dev/null) || { echo "kvisp-sim did not start"; exit 1; }
}
stop_sim() {
  [[ -s "$work/sim.pid" ]] && kill "$(cat "$work/sim.pid")" 2>/dev/null
  rm -f "$work/sim.pid"
}

# kvisp ARGS... with standard input from $input (default /dev/null): the
# status in $status, the output in $work/out and $work/err.
run() {
  status=0
  timeout 120 "$kvisp" "$@" <"${input:-/dev/null}" >"$work/out" 2>"$work/err" || status=$?
}
# expect STATUS PATTERN ARGS...: the status, and a line of either output
# that matches PATTERN (none is looked for when it is empty).
expect() {
  local want=$1 pattern=$2
  shift 2
  run "$@"
  [[ $status -eq $want ]] || { fail "kvisp $* gave $status, expected $want"; return 1; }
  [[ -z "$pattern" ]] || grep -q -E -- "$pattern" "$work/out" "$work/err" || { fail "kvisp $*: nothing matches '$pattern'"; return 1; }
}

# The last line of a test.
finish() {
  ((failures == 0)) && echo "$1: fine"
  exit $((failures > 0))
}
