#!/usr/bin/env bash
# The C door's start under Wine, one registry state per case, written with
# wine reg add (see cdoor_test.cpp for the cases).
#   cdoor_test.sh PREFIX TEST_PROGRAM STAND_IN_JVM_DLL
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
program=$2
jvm=$3
wine() { "$here/wine.sh" "$prefix" run "$@"; }

java='HKLM\SOFTWARE\JavaSoft\Java Runtime Environment'
app='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\drev.exe'
clear() {
  wine reg delete "$java" /f >/dev/null 2>&1 || true
  wine reg delete "$app" /f >/dev/null 2>&1 || true
}
trap clear EXIT
set_value() { wine reg add "$1" /v "$2" /t REG_SZ /d "$3" /f >/dev/null; }
path() { set_value "$app" Path 'C:\Tools'; }
runtime() {
  set_value "$java" CurrentVersion 1.8
  [[ $# -gt 0 ]] && set_value "$java\\1.8" RuntimeLib "$1"
  return 0
}
stand_in=$(wine winepath -w "$jvm" 2>/dev/null | tr -d '\r')

failed=0
run_case() {
  local name=$1
  shift
  clear
  "$@"
  local output
  output=$(wine "$program" --gtest_filter="Start.$name" --gtest_brief=1 2>&1) || failed=1
  echo "$output"
  # A filter that names no test runs none, and passes.
  grep -q '^\[==========\] 1 test from' <<<"$output" || { echo "FAILED: no case Start.$name"; failed=1; }
}

run_case NoJavaRuntimeRegistered path
run_case NoKeyForTheCurrentVersion eval 'path; runtime'
run_case ARuntimeLibWithoutJniCreateJavaVm eval 'path; runtime "C:\windows\system32\kernel32.dll"'
run_case ARuntimeLibThatWillNotLoad eval 'path; runtime "C:\nowhere\jvm.dll"'
run_case PathMissing runtime "$stand_in"
export KVISP_JVM_OPTIONS=-Xmixed
run_case TheVirtualMachinesArgumentsUpToItsStart eval 'path; runtime "$stand_in"'
unset KVISP_JVM_OPTIONS
run_case NoCheckWithoutPathStartsWithAnEmptyOne runtime "$stand_in"
exit $failed
