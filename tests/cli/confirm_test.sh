#!/usr/bin/env bash
# The writes that are hard to undo say what they do, and go ahead only when
# confirmed: in a script with --force, on a terminal when the person answers
# yes. Against kvisp-sim, through a pipe and in a pseudo-terminal.
source "$(dirname "$0")/cli_lib.sh" "$@"

# kvisp ARGS... in a pseudo-terminal, answering ANSWER to any question.
answering() {
  local answer=$1
  shift
  local line
  printf -v line '%q ' "$kvisp" "$@"
  status=0
  printf '%s\n' "$answer" | timeout 120 script -q -e -c "$line" /dev/null >"$work/out" 2>&1 || status=$?
}
byte_is() {
  run -d ZR4410PK -p "$port" read-byte "$1"
  grep -q -x "$1: $2" "$work/out" || fail "$1 reads $(grep "^$1: " "$work/out"), expected $2"
}

start_sim --target rs232-i01
# WRITE|WHAT IT SAYS: each refused in a script, with nothing written.
while IFS='|' read -r args says; do
  read -r -a words <<<"$args"
  expect_lines 2 "^kvisp: $says" '^kvisp: this write needs a confirmation: from a script, give --force$' \
    -- -d ZR4410PK -p "$port" "${words[@]}"
  grep -q -E '^(engine|connect) ' "$work/out" && fail "$args: the engine started before the confirmation"
done <<EOF_WRITES
write-byte software_security_byte=00|write-byte software_security_byte=00 sets the target's protection
write-byte hardware_byte=FF|write-byte hardware_byte=FF sets the BLJB bit: after a reset the part starts the application, not its boot loader
fuse bljb off|fuse bljb off: after a reset the part starts the application, not its boot loader
EOF_WRITES
byte_is software_security_byte FF
# The ones that are easily undone ask nothing.
expect_lines 0 '^hardware byte: BF$' -- -d ZR4410PK -p "$port" fuse bljb on
expect_lines 0 -- -d ZR4410PK -p "$port" write-byte hardware_byte=BF write-byte nnb=12
grep -q 'confirmation' "$work/err" && fail "an easily undone write asked for a confirmation"

# On a terminal: a no leaves the byte as it was, a yes writes it.
answering n -d ZR4410PK -p "$port" write-byte software_security_byte=00
[[ $status -eq 7 ]] && grep -q 'go ahead? \[y/N\]' "$work/out" && grep -q 'not confirmed: nothing has been written' "$work/out" ||
  fail "a no on the terminal gave $status"
byte_is software_security_byte FF
answering y -d ZR4410PK -p "$port" fuse bljb off
[[ $status -eq 0 ]] && grep -q -E '^fuse +done in .*: bljb off' "$work/out" || fail "a yes on the terminal gave $status"
byte_is hardware_byte FF
# --force: no question, and still the word of what it does.
expect_lines 0 '^kvisp: write-byte software_security_byte=00 sets .*\(--force: no question asked\)$' \
  -- -d ZR4410PK -p "$port" --force write-byte software_security_byte=00
byte_is software_security_byte 00
stop_sim

finish "kvisp confirmations"
