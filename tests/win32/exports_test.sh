#!/usr/bin/env bash
# What the Windows DLLs show the system (objdump -p): each exports exactly its
# entry points, and imports only the system's own DLLs.
#   exports_test.sh OBJDUMP BIN_DIR KVJNIISP_DEF
set -euo pipefail

objdump=$1
bin=$2
def=$3
failed=0

exports_of() {
  "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort
}
imports_of() {
  "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr '[:lower:]' '[:upper:]' | sort -u
}
check() {
  local what=$1 got=$2 expected=$3
  if [[ $got != "$expected" ]]; then
    echo "FAILED: $what"
    diff <(echo "$expected") <(echo "$got") | sed 's/^/  /'
    failed=1
  fi
}

system_dlls='ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL'
check_imports() {
  local dll=$1
  for name in $(imports_of "$bin/$dll"); do
    [[ " $system_dlls " == *" $name "* ]] || { echo "FAILED: $dll imports $name"; failed=1; }
  done
}

check "KvRs232.dll exports" "$(exports_of "$bin/KvRs232.dll")" \
  "$(printf '%s\n' ClearDtr ClearRts Close LastErrorRS232 OpenRS232 ReadRS232 SetDtr SetRts WriteRS232)"
check "KvCanRs232.dll exports" "$(exports_of "$bin/KvCanRs232.dll")" \
  "$(printf '%s\n' CloseCAN OpenCAN ReadCAN UpdateRxFilter WriteCAN)"
check_imports KvRs232.dll
check_imports KvCanRs232.dll

if [[ -f $bin/KvJniIsp.dll ]]; then
  # The module-definition file's names, the left side of an alias.
  expected=$(sed -n 's/^  \([A-Za-z_][^ =]*\).*/\1/p' "$def" | sort)
  check "KvJniIsp.dll exports (those of $def)" "$(exports_of "$bin/KvJniIsp.dll")" "$expected"
  check_imports KvJniIsp.dll
fi

((failed == 0)) && echo "exports and imports as expected"
exit $failed
