#!/usr/bin/env bash
# The serial modules under Wine against kvisp-sim's targets: each target's
# pseudo-terminal becomes a COM port of the prefix (see wine.sh).
#   serial_test.sh PREFIX KVISP_SIM TEST_PROGRAM
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
sim=$2
program=$3

skip() {
  echo "Windows serial tests skipped: $*" >&2
  exit 77
}
[[ -x $sim ]] || skip "no kvisp-sim at $sim (the Linux build makes it; scripts/test.sh builds both)"
command -v perl >/dev/null || skip "perl, which holds a terminal for the busy port, is missing"

work=$(mktemp -d)
pids=()
cleanup() {
  exec 4>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The targets serve until their input closes: all read one FIFO that this
# script holds open until it ends.
mkfifo "$work/input"

# Starts a simulated target and prints its terminal once it is there.
start_target() {
  local name=$1
  shift
  "$sim" "$@" <"$work/input" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
}
terminal_of() {
  local name=$1
  for _ in $(seq 200); do
    if [[ -s $work/$name.out ]]; then
      head -n 1 "$work/$name.out"
      return
    fi
    sleep 0.05
  done
  echo "kvisp-sim $name printed no terminal: $(cat "$work/$name.err")" >&2
  exit 1
}

start_target target --target rs232-i01
start_target silent --target rs232-i01 --silent-after 1
start_target busy --target rs232-i01
start_target can --target can-00
exec 4>"$work/input"

ports=$prefix.ports
ln -sfn "$(terminal_of target)" "$ports/com5"
ln -sfn "$(terminal_of silent)" "$ports/com6"
busy=$(terminal_of busy)
ln -sfn "$busy" "$ports/com7"
ln -sfn "$(terminal_of can)" "$ports/com8"

# Another program holds the busy target's terminal for its exclusive use
# (TIOCEXCL), as a terminal program does.
perl -e 'open(my $t, "+<", $ARGV[0]) or die "$ARGV[0]: $!"; ioctl($t, 0x540C, 0) or die "TIOCEXCL: $!";
         $| = 1; print "held\n"; <STDIN>;' "$busy" <"$work/input" >"$work/holder.out" &
pids+=($!)
for _ in $(seq 200); do
  grep -q held "$work/holder.out" 2>/dev/null && break
  sleep 0.05
done
grep -q held "$work/holder.out" || { echo "the terminal $busy could not be held" >&2; exit 1; }

KV_COM_TARGET=COM5 KV_COM_SILENT=COM6 KV_COM_BUSY=COM7 KV_COM_CAN=COM8 KV_COM_ABSENT=COM9 \
  "$here/wine.sh" "$prefix" run "$program"
