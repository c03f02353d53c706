#!/usr/bin/env bash
# The operator page in a real browser: headless Chromium loads it while a
# gang of simulated targets runs, and the test reads its DOM (a tile per
# station, a progress bar that rises, a red tile for the failing station) and
# saves a screenshot. Then the page's guards: the token off the loopback
# address, the Host header on it.
set -uo pipefail
build=$1
source_dir=$2
kvisp="$build/bin/kvisp"
work=$(mktemp -d /tmp/kv-page-XXXXXX)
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

browser=$(command -v chromium || command -v chromium-browser)
if [[ -z "$browser" ]]; then
  echo "SKIPPED: no Chromium here (Debian's chromium package)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "SKIPPED: no node to drive the browser"
  exit 77
fi
sandbox=()
[[ $(id -u) -eq 0 ]] && sandbox=(--no-sandbox)
mkdir "$work/profile"  # a new empty profile

sim() {
  local name=$1
  shift
  mkfifo "$work/$name.in"
  "$build/bin/kvisp-sim" "$@" <"$work/$name.in" >"$work/$name.port" &
  pids+=($!)
  exec {hold}>"$work/$name.in"
  for _ in $(seq 100); do [[ -s "$work/$name.port" ]] && break; sleep 0.1; done
}
sim slow --target rs232-i01 --delay 300
sim quick --target rs232-i01
sim wrong --target rs232-s03
slow=$(head -n 1 "$work/slow.port")
quick=$(head -n 1 "$work/quick.port")
wrong=$(head -n 1 "$work/wrong.port")

"$kvisp" -d ZR4410PK gang --serve 127.0.0.1:0 --station "name=slow,port=$slow" --station "name=quick,port=$quick" \
  --station "name=wrong,port=$wrong" erase program "$source_dir/examples/sample.hex" \
  >"$work/gang.out" 2>"$work/gang.err" &
gang=$!
pids+=($gang)
url=
for _ in $(seq 100); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/gang.err" | head -n 1)
  [[ -n "$url" ]] && break
  sleep 0.1
done
[[ -n "$url" ]] || { fail "no URL of the page: $(cat "$work/gang.err")"; exit 1; }

# The page in the browser while the gang runs: its tiles every 300 ms, and a
# screenshot while the slow station programs.
SHOT_STATION=slow timeout 120 node "$source_dir/tests/cli/operator_page_browser.mjs" "$browser" "$work/profile" "$url" \
  "$work/page.png" "${sandbox[@]}" >"$work/samples" 2>"$work/browser.err" || fail "the browser: $(cat "$work/browser.err")"
wait "$gang"
status=$?
[[ $status -ne 0 ]] || fail "the gang with a wrong board passed"
last() { jq -r --arg s "$1" "map(select(.[\$s] != null)) | last | .[\$s].$2" "$work/samples"; }
# Tiles: one per station, each with its part and last result.
for s in slow quick; do
  [[ $(last "$s" result) == pass ]] || fail "the tile of $s shows '$(last "$s" result)', not pass"
done
[[ $(last wrong result) == fail ]] || fail "the wrong board's tile shows '$(last wrong result)', not fail (red)"
grep -q 'data-result="fail"' "$source_dir/share/kvisp/web/style.css" && grep -q '#c0392b' "$source_dir/share/kvisp/web/style.css" ||
  fail "the style has no red for a failed tile"
# The progress rose, and never fell, while the slow station programmed.
jq -r 'map(.slow | select(. != null and (.step | startswith("program"))) | .percent) | join(" ")' "$work/samples" \
  >"$work/percents"
read -r -a percents <"$work/percents"
echo "the slow station's progress as the browser saw it: ${percents[*]:-none}"
rose=0
for ((i = 1; i < ${#percents[@]}; ++i)); do
  ((percents[i] < percents[i - 1])) && fail "the progress fell: ${percents[*]}"
  ((percents[i] > percents[i - 1])) && rose=1
done
((rose)) || fail "the progress was never seen rising: ${percents[*]:-none}"
# The screenshot, kept in the build tree for a person to look at.
if [[ -s "$work/page.png" ]] && [[ $(head -c 8 "$work/page.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]]; then
  mkdir -p "$build/test-output"
  cp "$work/page.png" "$build/test-output/operator_page.png"
else
  fail "no screenshot"
fi

# ---- the guards ----
get() { curl -s -o "$work/body" -w '%{http_code}' "$@"; }
"$kvisp" -d ZR4410PK gang --repeat --serve 127.0.0.1:0 --station "name=q,port=$quick" sync >/dev/null 2>"$work/loop.err" &
loop=$!
pids+=($loop)
for _ in $(seq 100); do grep -q 'http://' "$work/loop.err" && break; sleep 0.1; done
local_url=$(grep -o 'http://[^ ]*' "$work/loop.err")
[[ $(get "$local_url") == 200 ]] || fail "the page on loopback did not open"
[[ $(get -H 'Host: rebound.example' "${local_url}state") == 403 ]] || fail "a foreign Host header was served"
[[ $(get "${local_url}../../etc/passwd") == 404 ]] || fail "a path outside the page was not refused"
kill -INT "$loop"
wait "$loop"

# Off the loopback address (any address; nothing is reached from outside
# the machine in the test): the token, and nothing without it.
"$kvisp" -d ZR4410PK gang --repeat --serve 0.0.0.0:0 --station "name=q,port=$quick" sync >/dev/null 2>"$work/open.err" &
open=$!
pids+=($open)
for _ in $(seq 100); do grep -q 'token=' "$work/open.err" && break; sleep 0.1; done
open_url=$(grep -o 'http://[^ ]*' "$work/open.err")
token=${open_url##*token=}
[[ ${#token} -eq 32 ]] || fail "the token is not 32 digits: $open_url"
port=$(grep -o ':[0-9][0-9]*/' <<<"$open_url" | tr -d ':/')
[[ $(get "http://127.0.0.1:$port/?token=$token") == 200 ]] || fail "the page with its token did not open"
[[ $(get "http://127.0.0.1:$port/state") == 403 ]] || fail "the data without a token was served"
wrong_token=${token%?}0
[[ $wrong_token == "$token" ]] && wrong_token=${token%?}1
[[ $(get "http://127.0.0.1:$port/state?token=$wrong_token") == 403 ]] || fail "a wrong token was taken"
kill -INT "$open"
wait "$open"

((failures == 0)) && echo "operator page: all passed"
exit $((failures > 0))
