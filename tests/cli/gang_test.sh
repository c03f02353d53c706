#!/usr/bin/env bash
# kvisp gang as a line runs it: eight simulated targets of mixed families at
# once (serial I and S series, CAN behind the serial adapter, USB DFU), one
# failing (a board of another family than the station's part), one falling silent (its time-out ends it alone)
# and one killed; the events of every station held to the schema; a record of
# every device in SQLite; serial numbers drawn by the stations and by three
# more processes from one store, none twice.
set -uo pipefail
build=$1
source_dir=$2
kvisp="$build/bin/kvisp"
schema="$build/share/kvisp/events.schema.json"
blink="$source_dir/tests/corpus/c8051/blink.ihx"
work=$(mktemp -d /tmp/kv-gang-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A simulated target; its port (or the USB device's settings) in $work/NAME.port.
sim() {
  local name=$1
  shift
  mkfifo "$work/$name.in"
  "$@" <"$work/$name.in" >"$work/$name.port" 2>"$work/$name.err" &
  pids+=($!)
  exec {hold}>"$work/$name.in"  # the simulator serves until this closes
  for _ in $(seq 100); do [[ -s "$work/$name.port" ]] && break; sleep 0.1; done
  [[ -s "$work/$name.port" ]] || { echo "the simulator $name did not start"; cat "$work/$name.err"; exit 1; }
}
port() { head -n 1 "$work/$1.port"; }

sim i01 "$build/bin/kvisp-sim" --target rs232-i01
sim i00 "$build/bin/kvisp-sim" --target rs232-i00
sim i02 "$build/bin/kvisp-sim" --target rs232-i02
sim s00 "$build/bin/kvisp-sim" --target rs232-s00
sim c00 "$build/bin/kvisp-sim" --target can-00
sim refuses "$build/bin/kvisp-sim" --target rs232-s03
sim silent "$build/bin/kvisp-sim" --target rs232-i01 --silent-after 3
sim killed "$build/bin/kvisp-sim" --target rs232-i01 --delay 300
sim usb "$build/bin/kvisp-usb-sim" --target usb-dfu-01
usb_env=$(sed -n 2p "$work/usb.port")
usb_preload=${usb_env%% *}
usb_dir=${usb_env##* }

cat >"$work/stations" <<EOF
# A line of eight stations.
name=i01,part=ZR4410PK,port=$(port i01)
name=i00,part=ZR4412EK,port=$(port i00)
name=i02,part=ZR4418BT,port=$(port i02)
name=s00,part=ZR2108SA,port=$(port s00)
name=c00,part=ZC4064CA,hardware=can-serial,port=$(port c00)
name=refuses,part=ZR4410PK,port=$(port refuses)
name=silent,part=ZR4410PK,port=$(port silent)
name=usb,part=QM7128RB,hardware=usb,env.$usb_preload,env.$usb_dir
EOF

store="$work/line.db"
"$kvisp" serial-pool "$store" --add boards --start 1000 --address 0x1F00 --on-failure reissue >/dev/null ||
  fail "cannot add a serial pool"

# Three more processes draw numbers from the same store meanwhile.
for n in 1 2 3; do
  "$build/bin/kv_serial_draw" "$store" boards "draw-$n" 60 25 "$n" >"$work/draw-$n.out" 2>"$work/draw-$n.err" &
  pids+=($!)
  draws+=($!)
done

status=0
timeout 300 "$kvisp" --timeout 10 --json --record "$store" --serial-from "$store" --serial-pool boards \
  gang --stations "$work/stations" --station "name=killed,part=ZR4410PK,port=$(port killed)" \
  erase program "$blink" serialize verify >"$work/events" 2>"$work/gang.err" &
gang=$!
pids+=($gang)
# The station "killed": its kvisp is ended from outside once it programs.
killed=
for _ in $(seq 600); do
  if grep -q '"station":"killed".*"step":"program"' "$work/events" 2>/dev/null; then
    for child in $(pgrep -P "$(pgrep -P "$gang")"); do
      tr '\0' ' ' <"/proc/$child/cmdline" 2>/dev/null | grep -q -- '--station-name killed ' && killed=$child
    done
    break
  fi
  sleep 0.1
done
[[ -n "$killed" ]] && kill -KILL "$killed"
wait "$gang" || status=$?
[[ -n "$killed" ]] || fail "the station 'killed' never programmed"
for d in "${draws[@]}"; do wait "$d" || fail "a drawing process failed: $(cat "$work"/draw-*.err)"; done

# ---- the gang's outcome ----
end=$(grep '"event":"gang-end"' "$work/events")
station() { jq -r --arg n "$1" ".stations[] | select(.name == \$n) | .$2" <<<"$end"; }
for s in i01 i00 i02 s00 c00 usb; do
  [[ $(station "$s" result) == pass ]] || fail "station $s: $(station "$s" result) ($(station "$s" message))"
done
[[ $(station refuses result) == fail && $(station refuses status) =~ ^[1-5]$ ]] ||
  fail "the wrong board: $(station refuses result), status $(station refuses status)"
[[ $(station silent status) == 6 ]] || fail "the silent target: status $(station silent status), expected the time-out's 6"
[[ $(station killed result) == fail ]] && grep -q '"station":"killed".*"why":"ended by the signal' "$work/events" ||
  fail "the killed station: $(station killed result)"
[[ $status -eq 6 ]] || fail "the gang exited $status, expected the worst station's 6"
# Every line is an event of the schema, tagged with its station.
python3 "$source_dir/tests/support/validate_events.py" "$schema" "$work/events" || fail "the events do not hold to the schema"
grep -v '"event":"gang-' "$work/events" | grep -v -q '"station":' && fail "an event without its station"
grep -q '"station":"usb".*"event":"progress"\|"event":"progress".*"station":"usb"' "$work/events" ||
  fail "no progress from the USB station"

# ---- the records: one per device, whole; the passed ones with their number ----
"$kvisp" records "$store" --format jsonl >"$work/records" || fail "kvisp records failed"
for s in i01 i00 i02 s00 c00 usb refuses silent; do
  n=$(jq -r --arg s "$s" 'select(.station == $s) | .result' "$work/records" | tr '\n' ' ')
  want=pass
  [[ $s == refuses || $s == silent ]] && want=fail
  [[ "$n" == "$want " ]] || fail "the records of $s: '$n', expected '$want '"
done
jq -e -s '[.[] | select(.station == "killed")] | length == 0' "$work/records" >/dev/null ||
  fail "a record of the killed station, which never ended its run"
jq -e -s 'map(select(.station == "i01"))[0] | (.image_sha256 | length) == 64 and .signature != "" and
  (.steps | map(.step)) == ["erase", "program", "serialize", "verify"]' "$work/records" >/dev/null ||
  fail "the record of i01 lacks the image's hash, the signature or its steps"
"$kvisp" records "$store" --station refuses --format csv >"$work/refused.csv"
[[ $(wc -l <"$work/refused.csv") -eq 2 ]] && grep -q ',fail,[1-5],' "$work/refused.csv" || fail "the CSV of the refusing station"

# ---- serial numbers: none twice; every drawn number used, spoiled or free ----
sqlite3 "$store" "SELECT value, state FROM kvisp_serial_numbers WHERE pool = 'boards'" >"$work/numbers"
last=$(sqlite3 "$store" "SELECT last FROM kvisp_serial_pools WHERE name = 'boards'")
[[ $(cut -d'|' -f1 "$work/numbers" | sort | uniq -d | wc -l) -eq 0 ]] || fail "a number drawn twice"
[[ $(wc -l <"$work/numbers") -eq $((last - 1000 + 1)) ]] || fail "numbers from 1000 to $last are not all accounted for"
# The killed station's number may be reserved still: its holder is gone and
# the next draw of this machine reissues it. Nothing else is.
reserved=$(grep -c '|reserved$' "$work/numbers")
((reserved <= 1)) || fail "$reserved numbers still reserved"
# A number used twice would be two passed devices with one number.
jq -r 'select(.result == "pass" and .serial != null) | .serial' "$work/records" | sort | uniq -d >"$work/dups"
[[ -s "$work/dups" ]] && fail "one number on two passed devices: $(cat "$work/dups")"
used=$(grep -c '|used$' "$work/numbers")
passed=$(jq -r 'select(.result == "pass" and .serial != null) | .serial' "$work/records" | wc -l)
[[ $used -eq $passed ]] || fail "$used numbers used, $passed passed devices with a number"

# ---- without --json: the table's lines through a pipe, and the summary ----
status=0
timeout 120 "$kvisp" gang --station "name=a,part=ZR4410PK,port=$(port i01)" \
  --station "name=b,part=ZR4410PK,port=$(port refuses)" erase program "$blink" >"$work/lines" 2>&1 || status=$?
[[ $status -eq 4 ]] || fail "a gang of a passing and a refusing station exited $status"
grep -q '^a: 1 passed, 0 failed; last pass (status 0)$' "$work/lines" &&
  grep -q '^gang: 2 stations, 1 passed, 1 failed; exit status 4$' "$work/lines" || { fail "the summary"; cat "$work/lines"; }
# In a terminal: the live table, redrawn in place.
script -q -e -c "'$kvisp' gang --station name=a,part=ZR4410PK,port=$(port i01) sync" /dev/null >"$work/tty" 2>&1 ||
  fail "a gang in a terminal failed"
grep -q $'\x1b\\[2Kstation ' "$work/tty" && grep -q 'a: 1 passed' "$work/tty" || fail "no table in a terminal"
# Usage errors, before any station starts.
for args in "gang erase" "-p /dev/null gang --station name=a erase" "gang --station name=a,port=x --station name=a,port=y erase" \
  "gang --station name=a,colour=red erase" "gang --station name=a,port=x"; do
  status=0
  # shellcheck disable=SC2086
  "$kvisp" -d ZR4410PK $args >/dev/null 2>"$work/err" || status=$?
  [[ $status -eq 2 ]] || fail "kvisp -d ZR4410PK $args gave $status, expected 2: $(cat "$work/err")"
done

((failures == 0)) && echo "gang: all passed"
exit $((failures > 0))
