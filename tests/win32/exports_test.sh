#!/usr/bin/env bash
# What the Windows DLLs show the system (objdump -p): each exports exactly its
# entry points, and imports only the system's own DLLs. KvJniIsp.dll exports
# the C functions of its public header and the natives of java2c.h, each
# native under its plain and its stdcall-decorated name: the module-definition
# file that names them is checked against both headers.
#   exports_test.sh OBJDUMP BIN_DIR KVJNIISP_DEF KVJNIISP_H JAVA2C_H
set -euo pipefail

objdump=$1
bin=$2
def=$3
c_header=$4
jni_header=$5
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
    diff <(echo "$expected") <(echo "$got") | sed 's/^/  /' || true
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

if [[ ! -f $bin/KvJniIsp.dll ]]; then
  echo "FAILED: no KvJniIsp.dll in $bin"
  exit 1
fi
# The module-definition file's names, the left side of an alias.
defined=$(sed -n 's/^  \([A-Za-z_][^ =]*\).*/\1/p' "$def" | sort)
c_functions=$(sed -n 's/^KV_API .*[ *]\(isp[A-Za-z0-9_]*\)(.*/\1/p' "$c_header" | sort)
natives=$(grep -v '^#define' "$jni_header" | sed -n 's/.*KV_JNI(\([A-Za-z0-9_]*\)).*/Java_com_kavro_drev_Java2c_\1/p' | sort)
check "$def: the C functions of $c_header" "$(grep '^isp' <<<"$defined")" "$c_functions"
check "$def: the natives of $jni_header" "$(grep '^Java_' <<<"$defined")" "$natives"
check "$def: the natives' decorated names" "$(sed -n 's/^_\(Java_.*\)@[0-9][0-9]*$/\1/p' <<<"$defined" | sort)" "$natives"
check "$def: nothing else" "$(grep -v -E '^(isp|Java_|_Java_)' <<<"$defined" || true)" ""
check "KvJniIsp.dll exports (those of $def)" "$(exports_of "$bin/KvJniIsp.dll")" "$defined"
check_imports KvJniIsp.dll
echo "KvJniIsp.dll exports $(grep -c '^isp' <<<"$defined") C functions and $(grep -c '^Java_' <<<"$defined") natives" \
  "under $(grep -c '^_Java_' <<<"$defined") decorated names more; imports $(imports_of "$bin/KvJniIsp.dll" | tr '\n' ' ')"

((failed == 0)) && echo "exports and imports as expected"
exit $failed
