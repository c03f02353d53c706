# What the kvisp end-to-end tests share, sourced with the test's arguments
# (the build directory and the source tree): a work directory, failures
# counted, kvisp run through pipes and in a terminal, and a simulated target
# whose port is in $port.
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

# kvisp ARGS... through pipes: the status in $status, the output in $work/out
# and $work/err.
run() {
  status=0
  timeout 120 "$kvisp" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
}

# expect STATUS PATTERN... -- ARGS...: the status, and each pattern found in
# standard output or error.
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
  [[ $status -eq $want ]] || { fail "kvisp $* gave $status, expected $want"; return 1; }
  for p in "${patterns[@]}"; do
    grep -q -E -- "$p" "$work/out" "$work/err" || { fail "kvisp $*: no line matches '$p'"; return 1; }
  done
}

# kvisp-sim ARGS...; its port in $port.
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

# kvisp ARGS... in a pseudo-terminal of COLUMNS columns: everything it wrote,
# in $work/out.
run_in_terminal() {
  local columns=$1
  shift
  local line
  printf -v line '%q ' "$kvisp" "$@"
  status=0
  timeout 120 script -q -e -c "stty cols $columns rows 24; $line" /dev/null </dev/null >"$work/out" 2>&1 ||
    status=$?
}

finish() {
  ((failures == 0)) && echo "$1: fine"
  exit $((failures > 0))
}
