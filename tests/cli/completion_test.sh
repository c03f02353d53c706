#!/usr/bin/env bash
# The shell completions that kvisp makes from its command table, driven as
# the shells drive them: bash through its completion function and COMP_WORDS,
# zsh (where installed) through its completion function with compadd,
# _describe and _files standing in for the completion system's own.
set -uo pipefail
kvisp=$(realpath "$1")
work=$(mktemp -d /tmp/kv-completion-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$kvisp" completion bash >"$work/kvisp.bash" || fail "kvisp completion bash failed"
"$kvisp" completion zsh >"$work/_kvisp" || fail "kvisp completion zsh failed"
status=0
"$kvisp" completion fish >/dev/null 2>"$work/err" || status=$?
[[ $status -eq 2 ]] && grep -q 'kvisp completes for bash or zsh, not "fish"' "$work/err" || fail "completion fish gave $status"
# shellcheck disable=SC1091
source "$work/kvisp.bash"
mkdir "$work/files" && touch "$work/files/app.hex" "$work/files/app.bin"
cd "$work/files" || exit 1

bash_complete() {
  COMP_WORDS=("$kvisp" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kvisp
  printf '%s\n' "${COMPREPLY[@]}"
}
zsh_complete() {
  zsh -f -c '
    # What the real ones offer: the words that begin with the one being completed.
    offer() { local w; for w in "$@"; do [[ $w == "${words[CURRENT]}"* ]] && print -- $w; done; }
    compadd() { [[ $1 == -- ]] && shift; offer "$@"; }
    _files() { offer *(N); }
    _describe() { shift 2; local a; for a in "$@"; do [[ $a == -- ]] && continue; offer "${(@)${(P)a}%%:*}"; done; }
    words=("$@"); CURRENT=$#
    source "'"$work"'/_kvisp"' kvisp "$kvisp" "$@"
}

# WORDS (the last is the one being completed, '' for none yet)|WANTED|NOT WANTED
while IFS='|' read -r line wanted unwanted; do
  eval "words=($line)"
  for shell in bash zsh; do
    [[ $shell == zsh ]] && ! command -v zsh >/dev/null && continue
    "${shell}_complete" "${words[@]}" >"$work/got" 2>"$work/err"
    for w in $wanted; do
      grep -q -x -F -- "$w" "$work/got" || fail "$shell: '$line' does not offer $w (offers: $(tr '\n' ' ' <"$work/got"))"
    done
    for w in $unwanted; do
      grep -q -x -F -- "$w" "$work/got" && fail "$shell: '$line' offers $w"
    done
  done
done <<'CASES'
-H ''|rs232 usb can-serial|sync
-d ''|ZR4410PK VX3256CM|sync
-d ZR4410PK er|erase|sync
-d ZR4410PK --ba|--baud --base|--bitrate
-m ''|flash eeprom|sync
-f ''|ihex elf bin|number
--format ''|ihex elf bin|number
program ''|app.hex app.bin sync|
program app.hex ''|verify read sync|app.hex
verify ''|app.hex sync|
read app.bin ''|sync erase|app.hex
fill 0 ''||sync
fill 0 FF A5 ''|program|
serialize 0 1 --radix ''|10 16|
serialize 0 1 --format ''|number ascii wide|ihex
serialize 0 1 --|--radix --format --device|
start --reset ''|sync|
-b 115200 ''|sync erase|
-d ZR4410PK -p /dev/null -m eeprom er|erase|
completion ''|bash zsh|sync
scan ''||sync
CASES

# Every operation and option of --help is offered, and nothing else.
"$kvisp" --help >"$work/help"
sed -n -e '/^Operations:/,/^$/p' -e '/^Tools:/,/^$/p' -e '/^Production:/,/^$/p' "$work/help" | awk 'NF && !/:$/ {print $1}' | sort >"$work/help-operations"
bash_complete '' | sort >"$work/offered"
diff -u "$work/help-operations" "$work/offered" >"$work/diff" || { cat "$work/diff"; fail "the operations offered are not those of --help"; }
sed -n '/^Options:/,/^$/p' "$work/help" | grep -o -E '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | sed 's/^[ ,]*//' | sort -u >"$work/help-options"
bash_complete - | sort -u >"$work/offered"
diff -u "$work/help-options" "$work/offered" >"$work/diff" || { cat "$work/diff"; fail "the options offered are not those of --help"; }

((failures == 0)) && echo "completions: fine"
exit $((failures > 0))
