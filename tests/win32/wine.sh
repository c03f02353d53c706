#!/usr/bin/env bash
# Runs the Windows tests' programs under Wine, in one prefix per build tree
# (making a prefix takes seconds; every test shares it):
#   wine.sh PREFIX init            make the prefix (once) and start its server
#   wine.sh PREFIX stop            end its server
#   wine.sh PREFIX run PROGRAM ... run a Windows program (or wine's own reg, ...)
# Exits 77, saying why, where Wine cannot run.
#
# Message boxes need no answer: without a display Wine's box returns at once.
# COM5 to COM8 of the prefix are the links PREFIX/ports/com5 to com8, which a
# test points at a simulated target's pseudo-terminal.
# As root, Wine runs without CAP_SYS_ADMIN, so that the system refuses it a
# terminal that another program holds for its exclusive use, as it refuses a
# user; KV_WINE_CAPS tells the tests whether it could ("dropped") or not
# ("full"); "user" when not run as root.
set -euo pipefail

prefix=$(realpath -m "$1")
action=$2
shift 2

skip() {
  echo "Windows tests skipped: $*" >&2
  exit 77
}

command -v wine >/dev/null || skip "wine is not installed (scripts/install-deps.sh installs wine and wine32)"

export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY=
# No downloads of Wine's Mono or Gecko: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

launch=()
if [[ $(id -u) -eq 0 ]]; then
  if setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin true 2>/dev/null; then
    launch=(setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin)
    export KV_WINE_CAPS=dropped
  else
    export KV_WINE_CAPS=full
  fi
else
  export KV_WINE_CAPS=user
fi

case $action in
  init)
    mkdir -p "$prefix.ports"
    if [[ ! -f $prefix/.kv-ready ]]; then
      rm -rf "$prefix"
      if ! log=$("${launch[@]}" wineboot -i 2>&1); then
        skip "Wine cannot start here: $(tail -n 3 <<<"$log")"
      fi
      for n in 5 6 7 8; do
        "${launch[@]}" wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$prefix.ports/com$n" /f >/dev/null
      done
      # The ports are made when the prefix's server starts.
      "${launch[@]}" wineserver -k || true
      touch "$prefix/.kv-ready"
    fi
    # One server for the whole run, not one per test, with the services it
    # starts at once: started by a test, they would hold its output open.
    "${launch[@]}" wineserver -p </dev/null >/dev/null 2>&1 || true  # one may run already
    "${launch[@]}" wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    [[ -d $prefix ]] && "${launch[@]}" wineserver -k || true
    ;;
  run)
    [[ -f $prefix/.kv-ready ]] || skip "no Wine prefix at $prefix (its init did not run)"
    exec "${launch[@]}" wine "$@"
    ;;
  *)
    echo "usage: wine.sh PREFIX init|stop|run PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
