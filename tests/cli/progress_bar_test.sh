#!/usr/bin/env bash
# The progress bar fits the terminal it is drawn on, so that a redraw never
# wraps onto a new row, and follows the terminal when it is resized. In
# pseudo-terminals of several widths, against kvisp-sim.
source "$(dirname "$0")/cli_lib.sh" "$@"

# The widest redraw of the bar of STEP in $work/out (each one begins with a
# carriage return and ends its row with an erase to the row's end).
widest_bar() {
  tr '\r' '\n' <"$work/out" | sed 's/\x1b\[K$//' | grep -E "^$1 +(\\[|[0-9]+%)" | awk '{print length($0)}' | sort -n | tail -1
}

srec_cat -generate 0 0x1000 -repeat-string kvisp -o "$work/image.hex" -intel
start_sim --target rs232-i01 --baud 115200
expect_lines 0 -- -d ZR4410PK -p "$port" program "$work/image.hex"
for columns in 20 30 40 50 80 120; do
  run_in_terminal "$columns" -d ZR4410PK -p "$port" verify "$work/image.hex"
  widest=$(widest_bar verify)
  [[ $status -eq 0 && -n "$widest" ]] || { fail "verify in $columns columns gave $status"; continue; }
  ((widest < columns)) || fail "in $columns columns the bar takes $widest"
  # The last state is there whatever the width, on the one row of the bar.
  tr '\r' '\n' <"$work/out" | grep -q -E '^verify +(\[#+\] +)?100%' || fail "in $columns columns no bar reached 100%"
  [[ $(tr -d '\r' <"$work/out" | grep -c -E '^verify +(\[|[0-9]+%)') -eq 1 ]] || fail "in $columns columns the bar took several rows"
done
# A read writes its file through the engine, which logs an empty text
# without debug mode: the bar's row stays one.
run_in_terminal 80 -d ZR4410PK -p "$port" read "$work/back.hex"
[[ $status -eq 0 && $(tr -d '\r' <"$work/out" | grep -c -E '^read +\[') -eq 1 ]] || fail "the bar of a read took several rows"
stop_sim

# A resize while the bar is drawn: the target falls silent after the first
# two of the verify's four blocks (the sync, the boot loader's confirmation
# and the selections come before them), so the verify waits for it until the
# time-out, and the bar drawn after the resize fits the new width.
# (the fresh target is blank, and so is the image it is compared with)
srec_cat -generate 0 0x1000 -constant 0xFF -o "$work/blank.hex" -intel
start_sim --target rs232-i01 --silent-after 8
printf -v line '%q ' "$kvisp" -d ZR4410PK -p "$port" --timeout 10 verify "$work/blank.hex"
script -q -e -c "stty cols 120 rows 24; tty >'$work/tty'; exec $line" /dev/null </dev/null >"$work/out" 2>&1 &
kvisp_run=$!
for _ in $(seq 300); do
  [[ -s "$work/tty" ]] && tr '\r' '\n' <"$work/out" | grep -q -E '^verify +\[' && break
  sleep 0.1
done
stty -F "$(cat "$work/tty")" cols 40 || fail "the terminal could not be resized"
wait "$kvisp_run"
# The bar's last redraw came after the resize.
last=$(tr '\r' '\n' <"$work/out" | sed 's/\x1b\[K$//' | grep -E '^verify +(\[|[0-9]+%)' | tail -1)
[[ -n "$last" && ${#last} -lt 40 ]] || fail "after a resize to 40 columns the bar reads '$last' (${#last} wide)"
grep -q -E '^kvisp: verify failed: (Timeout|Reading) error' "$work/out" || fail "the verify did not wait for the silent target"
stop_sim

finish "kvisp progress bar"
