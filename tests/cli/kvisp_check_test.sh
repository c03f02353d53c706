#!/usr/bin/env bash
# What kvisp refuses before the engine starts, and in which order: the part,
# the operations, the hardware, the memory, then the input files. No target
# is needed: nothing may start.
set -uo pipefail
kvisp=$1
work=$(mktemp -d /tmp/kv-check-XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
# STATUS|PATTERN|ARGS: the status, a line of standard error, and no step run.
while IFS='|' read -r want pattern args; do
  [[ -z "$want" ]] && continue
  read -r -a words <<<"$args"
  status=0
  timeout 60 "$kvisp" "${words[@]}" >"$work/out" 2>"$work/err" || status=$?
  if [[ $status -ne $want ]] || ! grep -q -E -- "$pattern" "$work/err" || [[ -s "$work/out" ]]; then
    echo "FAIL: kvisp $args gave $status (expected $want and '$pattern')"
    cat "$work/out" "$work/err"
    failures=$((failures + 1))
  fi
done <<EOF_CASES
2|^kvisp: The device switch is missing\.$|erase erase
2|^kvisp: unknown memory "rom"$|-d ZR4410PK -p /dev/null -m rom erase erase program $work/none.hex
8|^kvisp: $work/none\.hex: No such file or directory$|-d ZR4410PK -p /dev/null erase erase program $work/none.hex
8|^kvisp: $work/none\.hex: No such file or directory$|-d ZR4410PK -p /dev/null erase verify $work/none.hex
EOF_CASES

((failures == 0)) && echo "kvisp checks: fine"
exit $((failures > 0))
