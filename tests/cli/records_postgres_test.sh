#!/usr/bin/env bash
# The store on a PostgreSQL server the test starts itself: kvisp records a
# run there and reads it back, its password never shown; two processes draw
# serial numbers from one pool at once, none twice, every one accounted for.
set -uo pipefail
build=$1
source_dir=$2
kvisp="$build/bin/kvisp"
work=$(mktemp -d /tmp/kv-pg-XXXXXX)
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null
  bash "$source_dir/tests/support/pg_server.sh" stop "$work/pg"
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

url=$(bash "$source_dir/tests/support/pg_server.sh" start "$work/pg")
rc=$?
if ((rc != 0)); then
  echo "SKIPPED: no PostgreSQL server could start here"
  exit 77
fi
draws=${KV_PG_DRAWS:-150}

"$kvisp" serial-pool "$url" --add boards --start 1 --step 7 --address 0x1F00 --on-failure spoil >/dev/null ||
  fail "cannot add a pool"
for n in 1 2; do
  "$build/bin/kv_serial_draw" "$url" boards "machine-$n" "$draws" 20 "$n" >"$work/draw-$n.out" 2>"$work/draw-$n.err" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a drawing process failed: $(cat "$work"/draw-*.err)"; done
psql -X -A -t "$url" -c "SELECT value, state FROM kvisp_serial_numbers WHERE pool = 'boards'" >"$work/numbers" ||
  fail "psql could not read the numbers"
[[ $(cut -d'|' -f1 "$work/numbers" | sort | uniq -d | wc -l) -eq 0 ]] || fail "a number drawn twice"
[[ $(wc -l <"$work/numbers") -eq $((2 * draws)) ]] || fail "$(wc -l <"$work/numbers") numbers for $((2 * draws)) draws"
[[ $(grep -c -v -E '\|(used|spoiled)$' "$work/numbers") -eq 0 ]] || fail "a number neither used nor spoiled"
cat "$work"/draw-*.out | awk '$2 == "pass" {print $1}' | sort >"$work/passed"
grep '|used$' "$work/numbers" | cut -d'|' -f1 | sort >"$work/used"
cmp -s "$work/passed" "$work/used" || fail "the used numbers are not those of the passed devices"

# A run of kvisp recorded on the server, read back and filtered.
coproc SIM { exec "$build/bin/kvisp-sim" --target rs232-i01; }
sim_pid=$SIM_PID
read -r -t 10 port <&"${SIM[0]}" || { echo "kvisp-sim did not start"; exit 1; }
"$kvisp" -d ZR4410PK -p "$port" -q --station-name pg-bench --record "$url" --serial-from "$url" --serial-pool boards \
  erase program "$source_dir/tests/corpus/c8051/blink.ihx" serialize verify || fail "a recorded run failed"
"$kvisp" records "$url" --station pg-bench --format jsonl >"$work/records" || fail "kvisp records failed"
jq -e -s 'length == 1 and .[0].result == "pass" and .[0].serial != null and (.[0].steps | length) == 4' \
  "$work/records" >/dev/null || fail "the record read back: $(cat "$work/records")"
# A wrong password's message shows none of it.
status=0
"$kvisp" records "postgresql://kvisp:s3cret-word@/nodb?host=$work/pg" >"$work/out" 2>&1 || status=$?
[[ $status -ne 0 ]] || fail "a store without its database opened"
grep -q 's3cret-word' "$work/out" && fail "the password was shown: $(cat "$work/out")"
grep -q 'kvisp:\*\*\*@' "$work/out" || fail "the message does not name the store: $(cat "$work/out")"

((failures == 0)) && echo "records on PostgreSQL: all passed"
exit $((failures > 0))
