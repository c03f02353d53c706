#!/usr/bin/env bash
# kvisp read as a user runs it against kvisp-sim through a pipe: a line that
# damages replies never yields a file of wrong bytes with exit 0, and a Ctrl-C
# leaves the output file as it was, names where the read got to and, when
# asked, keeps what was read.
set -uo pipefail
build=$1
source_dir=$2
source "$(dirname "$0")/lib.sh"

# ---- a line that damages replies ----
# 4 KiB at 0x8000 (and at 0x1000 for the smaller S-series part), a pattern
# whose every digit can turn into another.
srec_cat -generate 0x8000 0x9000 -repeat-data 0xB2 0x13 0x57 0xC4 0x99 -o "$work/high.hex" -intel
srec_cat -generate 0x1000 0x2000 -repeat-data 0xB2 0x13 0x57 0xC4 0x99 -o "$work/low.hex" -intel

# TARGET PART HARDWARE RATE IMAGE: for a few seeds, a read either writes what
# the target holds or fails and writes nothing; read once (--single-read), the
# same line yields wrong bytes with exit 0, which shows that it does damage.
damaged_reads() {
  local target=$1 part=$2 hardware=$3 rate=$4 image=$5 passed=0 fooled=0
  for seed in 1 2 3; do
    for how in twice once; do
      local extra=()
      [[ $how == once ]] && extra=(--single-read)
      start_sim --target "$target" --garble "$rate" --garble-seed "$seed"
      rm -f "$work/back.hex"
      status=0
      # (no verify after the program: on this line it may fail before the read)
      timeout 300 "$kvisp" -q -d "$part" -H "$hardware" -p "$port" --no-verify erase program "$image" read "$work/back.hex" \
        "${extra[@]}" >"$work/out" 2>"$work/err" || status=$?
      stop_sim
      same=no
      [[ -e "$work/back.hex" ]] && srec_cmp "$image" -intel "$work/back.hex" -intel >/dev/null 2>&1 && same=yes
      if [[ $how == twice ]]; then
        [[ $status -eq 0 && $same == no ]] && fail "$target, seed $seed: read passed with bytes the target does not hold"
        [[ $status -ne 0 && -e "$work/back.hex" ]] && fail "$target, seed $seed: a failed read left its file"
        [[ $status -eq 0 ]] && passed=$((passed + 1))
      else
        [[ $status -eq 0 && $same == no ]] && fooled=$((fooled + 1))
      fi
    done
  done
  ((passed > 0)) || fail "$target: no read passed on a line damaging characters at a rate of $rate"
  ((fooled > 0)) || fail "$target: reading once never took a damaged reply: the line did no harm"
}
damaged_reads rs232-i01 ZR4410PK rs232 0.0005 "$work/high.hex"
damaged_reads rs232-s00 ZR2108SA rs232 0.0005 "$work/low.hex"
damaged_reads can-00 ZC4064CA can-serial 0.0001 "$work/high.hex"

# ---- Ctrl-C during a read ----
blink="$source_dir/tests/corpus/c8051/blink.ihx"
# A line slow enough that reading the whole memory twice takes about a
# minute, in pieces of 8 KiB (an eighth); the signal is sent once the progress
# shows 20 %, past the first piece.
start_sim --target rs232-i01 --baud 57600
"$kvisp" -q -d ZR4410PK -p "$port" program "$blink" || fail "programming the image for the stopped read failed"
stopped_read() {
  printf 'the file of an earlier run\n' >"$work/keep.hex"
  rm -f "$work/keep.partial.hex"
  # --foreground: the signal reaches kvisp alone, once.
  timeout --foreground 300 "$kvisp" -d ZR4410PK -p "$port" read "$work/keep.hex" "$@" >"$work/out" 2>"$work/err" &
  local kvisp_pid=$!
  for _ in $(seq 1200); do
    grep -q -E '^read: ([2-9][0-9]|100)% ' "$work/out" && break
    sleep 0.1
  done
  kill -INT "$kvisp_pid"
  status=0
  wait "$kvisp_pid" || status=$?
  [[ $status -eq 7 ]] || fail "Ctrl-C during read gave $status, expected 7"
  [[ "$(cat "$work/keep.hex")" == "the file of an earlier run" ]] || fail "Ctrl-C during read replaced its output file"
  reached=$(sed -n -E 's/^kvisp: read stopped by the user at (0x[0-9A-F]+) \(0x0 to \1 read\); .*keep\.hex is not written$/\1/p' \
    "$work/err")
  [[ -n "$reached" ]] || fail "no report of where the read stopped"
  # Where the last whole piece ends: past the first, not the memory's end.
  [[ -n "$reached" ]] && (((reached + 1) % 0x2000 != 0 || reached < 0x1FFF || reached >= 0xFFFF)) &&
    fail "the read stopped at $reached, which ends no piece read whole"
}
stopped_read
[[ -e "$work/keep.partial.hex" ]] && fail "a stopped read wrote a partial file unasked"
stopped_read --keep-partial
if [[ -n "$reached" ]]; then
  grep -q -F "kvisp: what was read, 0x0 to $reached, is in $work/keep.partial.hex" "$work/err" ||
    fail "no word of the partial file"
  # It holds what was read, up to where the read got, and nothing after.
  srec_cat "$work/keep.partial.hex" -intel -crop 0 0xA1 -o "$work/partial.bin" -binary &&
    cmp -s "$work/partial.bin" "$source_dir/tests/corpus/c8051/blink.ref.bin" ||
    fail "the partial file does not hold the image that was read"
  last=$(srec_info "$work/keep.partial.hex" -intel | sed -n -E 's/^Data: +[0-9A-F]+ - ([0-9A-F]+)$/\1/p')
  [[ $((16#$last)) -eq $((reached)) ]] || fail "the partial file ends at 0x$last, the read at $reached"
fi
stop_sim

finish "kvisp read"
