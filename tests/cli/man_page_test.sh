#!/usr/bin/env bash
# The hand-kept man page and kvisp --help tell the same: every option, every
# operation and every exit status of the one is in the other.
set -euo pipefail
kvisp=$1
page=$2
work=$(mktemp -d /tmp/kv-man-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$kvisp" --help >"$work/help.txt"
# The page as text: troff's escaped minus signs and font changes removed.
sed -e 's/\\-/-/g' -e 's/\\f[BIR]//g' "$page" >"$work/page.txt"

fail=0
missing() { echo "$1"; fail=1; }

# Options, both ways.
sed -n '/^Options:/,/^$/p' "$work/help.txt" | grep -o -E '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | sed 's/^[ ,]*//' | sort -u >"$work/help-options"
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$work/page.txt" | grep -o -E '(^|[ ,"])--?[a-zA-Z][a-zA-Z-]*' |
  sed 's/^[ ,"]*//' | sort -u >"$work/page-options"
while read -r option; do
  grep -q -x -F -- "$option" "$work/page-options" || missing "option $option is in --help but not in the man page"
done <"$work/help-options"
while read -r option; do
  [[ "$option" == -vv ]] && continue
  grep -q -x -F -- "$option" "$work/help-options" || missing "option $option is in the man page but not in --help"
done <"$work/page-options"

# Operations: the names under "Operations:" in --help, each an entry of OPERATIONS.
sed -n '/^Operations:/,/^$/p' "$work/help.txt" | awk 'NF && !/^Operations:/ {print $1}' >"$work/help-ops"
[[ -s "$work/help-ops" ]] || missing "--help lists no operations"
sed -n '/^\.SH OPERATIONS/,/^\.SH /p' "$work/page.txt" | awk '/^\.B[IR]? / {print $2}' >"$work/page-ops"
while read -r op; do
  grep -q -x -F -- "$op" "$work/page-ops" || missing "operation $op is in --help but not in the man page"
done <"$work/help-ops"
while read -r op; do
  grep -q -x -F -- "$op" "$work/help-ops" || missing "operation $op is in the man page but not in --help"
done <"$work/page-ops"

# Tools: the names under "Tools:" in --help, each an entry of TOOLS.
sed -n '/^Tools:/,/^$/p' "$work/help.txt" | awk 'NF && !/^Tools:/ {print $1}' >"$work/help-tools"
sed -n '/^\.SH TOOLS/,/^\.SH /p' "$work/page.txt" | awk '/^\.TP/ {getline; if ($1 ~ /^\.B[IR]?$/) print $2}' >"$work/page-tools"
diff <(sort "$work/help-tools") <(sort "$work/page-tools") >/dev/null || missing "the tools of --help and of the man page differ"

# Exit statuses: the same numbers with the same meanings.
sed -n '/^Exit status:/,/^$/p' "$work/help.txt" | awk 'NF == 0 || /^Exit status:/ {next} {n=$1; $1=""; sub(/^ +/, ""); print n "|" $0}' \
  >"$work/help-codes"
sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$work/page.txt" |
  awk '/^\.B [0-9]+$/ {n=$2; getline; print n "|" $0}' >"$work/page-codes"
diff -u "$work/help-codes" "$work/page-codes" >"$work/codes.diff" || {
  cat "$work/codes.diff"
  missing "the exit statuses differ"
}

# The simulators' pages: their options, both ways.
for sim in kvisp-sim kvisp-usb-sim; do
  sim_page=$(dirname "$page")/../sim/$sim.1
  [[ $sim == kvisp-usb-sim ]] && sim_page=$(dirname "$page")/../sim/usb_dfu/$sim.1
  "$(dirname "$kvisp")/$sim" --help | sed -n '/^Options:/,/^$/p' | grep -o -E '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' |
    sed 's/^[ ,]*//' | sort -u >"$work/sim-help"
  sed -e 's/\\-/-/g' -e 's/\\f[BIR]//g' "$sim_page" | sed -n '/^\.SH OPTIONS/,/^\.SH /p' |
    grep -o -E '(^|[ ,"])--?[a-zA-Z][a-zA-Z-]*' | sed 's/^[ ,"]*//' | sort -u >"$work/sim-page"
  diff -u "$work/sim-help" "$work/sim-page" >"$work/sim.diff" || { cat "$work/sim.diff"; missing "$sim: options of --help and of its page differ"; }
done

((fail == 0)) && echo "man page and --help agree"
exit $fail
