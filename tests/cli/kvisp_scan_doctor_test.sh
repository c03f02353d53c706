#!/usr/bin/env bash
# kvisp scan and kvisp doctor as a user runs them: which ports answer a sync
# (and which are left alone because another program uses them), which DFU
# devices are attached, and what the machine lacks, each with what to do.
set -uo pipefail
build=$1
with_usb=$2  # "usb": kvisp-usb-sim can plug a simulated DFU device in here
source "$(dirname "$0")/lib.sh"

# One target a port: answering, silent, held open by another program, locked
# by another program.
sims=()
for options in "" "--silent" "" ""; do
  # shellcheck disable=SC2086
  p=$("$build/bin/kvisp-sim" --target rs232-i01 $options --detach --pid-file "$work/sim${#sims[@]}.pid" </dev/null) ||
    { echo "kvisp-sim did not start"; exit 1; }
  sims+=("$p")
done
cleanup_sims() {
  for f in "$work"/sim?.pid; do kill "$(cat "$f")" 2>/dev/null; done
  [[ -n "${holder_pid:-}" ]] && kill "$holder_pid" 2>/dev/null
  cleanup
}
trap cleanup_sims EXIT
sleep 600 <>"${sims[2]}" &
holder_pid=$!
exec {locked}<>"${sims[3]}"
flock -n "$locked" || fail "cannot lock ${sims[3]}"
ports="${sims[0]},${sims[1]},${sims[2]},${sims[3]},$build/../README.md,/dev/kv-no-such-tty"
[[ -e "$build/../README.md" ]] || ports="${ports/,$build\/..\/README.md/}"

expect 0 '' -d ZR4410PK scan "$ports"
while IFS='|' read -r subject text; do
  grep -q -x -E -- "$subject +$text" "$work/out" || fail "scan: no line '$subject  $text'"
done <<LINES
${sims[0]}|answers the sync of ZR4410PK \(RS232_I01 at 115200 baud\)
${sims[1]}|no answer at 115200 baud
${sims[2]}|busy: open in process $holder_pid \(sleep\); left alone
${sims[3]}|busy: another program holds its lock; left alone
/dev/kv-no-such-tty|does not open: No such file or directory
LINES
# Without a part nothing is sent; no port that answers is an exit of its own.
expect 0 "^${sims[0]} +free; not tried: give -d PART to try a sync\$" scan "${sims[0]}"
expect 3 "^${sims[1]} +no answer at 9600 baud\$" -d ZR4410PK -b 9600 scan "${sims[1]}"
expect 3 "^${sims[0]} +free; not tried: QM7128RB has no serial boot loader \(its protocols: USB_DFU_01, CAN_01\)\$" \
  -d QM7128RB scan "${sims[0]}"
expect 2 '^kvisp: scan runs alone: give it without operations$' -d ZR4410PK scan "${sims[0]}" sync
exec {locked}>&-
if [[ $with_usb == usb ]]; then
  status=0
  timeout 60 "$build/bin/kvisp-usb-sim" --target usb-dfu-01 -- "$kvisp" scan /dev/kv-no-such-tty >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq 0 ]] && grep -q -x -E 'usb 001:002 +1209:5a71 DFU, serial KV0001: QM7128RB \(-H usb\)' "$work/out" ||
    fail "scan does not show the simulated DFU device"
  status=0
  timeout 60 "$build/bin/kvisp-usb-sim" --target usb-dfu-01 -- "$kvisp" -d QM7128RB scan /dev/kv-no-such-tty >"$work/out" 2>&1 ||
    status=$?
  [[ $status -eq 0 ]] || fail "scan for a part whose DFU device is attached gave $status"
fi

# doctor: each check with ok, note or FIX, and the count of things to do.
run doctor "${sims[0]}"
for line in "^ok +${sims[0]}: c.* you may open it\$" "^ok +host layer .*: bin/drev\\.jar, [0-9]+ parts, [0-9]+ protocols\$" \
  "^ok +module for rs232: .*/libKvRs232\\.so loads\$" "^ok +module for can-serial: .*/libKvCanRs232\\.so loads\$" \
  "^ok +the engine starts its Java VM: .*libjvm\\.so\$" "^(ok|note|FIX) +(udev rule|the udev rule)"; do
  grep -q -E -- "$line" "$work/out" || fail "doctor: no line matching '$line'"
done
if [[ $(id -u) -eq 0 ]]; then
  [[ $status -eq 0 ]] && grep -q '^Nothing to do\.$' "$work/out" || fail "doctor as root found things to do ($status)"
fi
# What is wrong, with what to do, and exit 1.
printf 'not a module' >"$work/libKvRs232.so"
KVISP_DRIVER_PATH="$work" expect 0 "^ok +module for rs232: .*/lib/kvisp/libKvRs232\\.so loads; $work/libKvRs232\\.so does not load: " \
  doctor "${sims[0]}"
JAVA_HOME="$work/no-java" expect 1 "^FIX +JAVA_HOME=$work/no-java holds no lib/server/libjvm\\.so: set it to" doctor "${sims[0]}"
grep -q -E '^FIX +the engine cannot start its Java VM \(error [0-9]+\): install a Java runtime' "$work/out" ||
  fail "doctor: no word of the Java VM that does not start"
grep -q -E '^[0-9]+ things? to do \(the FIX lines\)\.$' "$work/out" || fail "doctor: no count of the things to do"
KVISP_HOME="$work/none" expect 1 "^FIX +host layer $work/none \\(KVISP_HOME\\): no bin/drev\\.jar, 0 parts, 0 protocols: set KVISP_HOME" \
  doctor "${sims[0]}"
# A port the user may not open: the group to join, or the owner alone.
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null && as_nobody "$kvisp" --list-devices 2>/dev/null | grep -q ZR4410PK; then
  group=$(getent group dialout >/dev/null && echo dialout || echo tty)
  chgrp "$group" "${sims[0]}" && chmod 660 "${sims[0]}"
  as_nobody "$kvisp" doctor "${sims[0]}" >"$work/out" 2>"$work/err"
  grep -q -E "^FIX +${sims[0]}: crw-rw---- root $group: you are not in the group $group: sudo usermod -aG $group nobody, then log in again\$" \
    "$work/out" || fail "doctor as nobody: no group to join"
  chmod 600 "${sims[0]}"
  as_nobody "$kvisp" doctor "${sims[0]}" >"$work/out" 2>"$work/err"
  grep -q -E "^FIX +${sims[0]}: crw------- root $group: only its owner may open it" "$work/out" ||
    fail "doctor as nobody: no word of the owner's port"
fi
finish "kvisp scan and doctor"
