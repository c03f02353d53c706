#!/usr/bin/env bash
# The soak at length: kv_soak for each family in PROCESSES processes at once
# (one library session per process), each with its own seed, and the outcomes
# added up. The USB family runs under umockdev-wrapper (its device lives in a
# umockdev testbed). With MINUTES, no session starts after them.
#   bench/soak.sh [BUILD_DIR] [SESSIONS_PER_FAMILY] [PROCESSES] [FAMILIES] [MINUTES]
#   bench/soak.sh build 10000 8 "i s can usb"
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sessions=${2:-10000}
processes=${3:-8}
families=${4:-i s can usb}
minutes=${5:-0}
cmake --build "$build" --target kv_soak >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
per=$(((sessions + processes - 1) / processes))
start=$SECONDS
status=0
for family in $families; do
  wrapper=()
  if [ "$family" = usb ]; then wrapper=(umockdev-wrapper); fi
  for ((p = 0; p < processes; p++)); do
    "${wrapper[@]}" "$build/bin/kv_soak" --family "$family" --sessions "$per" --seed "$((p + 1))" \
      --minutes "$minutes" >"$work/$family.$p" 2>"$work/$family.$p.err" &
  done
done
wait || status=1
for family in $families; do
  cat "$work/$family".*.err | grep VIOLATION || true
  # The engines print lines of their own (the "Expected = ... Found = ..." of a
  # failed verify): only the soak's summary counts.
  grep -h '^family ' "$work/$family".[0-9]* | awk '{ n += $3; v += $7; f = $2 } END { printf "family %s %d sessions, %d violations\n", f, n, v }'
  grep -hE '^ +[0-9]+  ' "$work/$family".[0-9]* | awk '{ c = $1; $1 = ""; sum[substr($0, 2)] += c } END { for (k in sum) printf "%8d  %s\n", sum[k], k }' | sort -k2
done
echo "$((SECONDS - start)) s"
exit $status
