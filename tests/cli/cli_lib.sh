# What the kvisp end-to-end tests of one theme share beyond lib.sh, sourced
# with the test's arguments (the build directory and the source tree):
# several lines looked for at once, and kvisp run in a terminal of a width.
set -uo pipefail
build=$1
source_dir=$2
source "$source_dir/tests/cli/lib.sh"

# expect_lines STATUS PATTERN... -- ARGS...: the status, and each pattern
# found in standard output or error.
expect_lines() {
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
