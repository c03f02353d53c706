#!/usr/bin/env bash
# bin/drev.exe: a class-path entry the Java runtime reads as the jar it
# carries, and, run under Wine, the launcher of the host program on the
# registered runtime (here a stand-in java.exe that prints its command line),
# its own arguments passed on as the system gave them.
#   launcher_test.sh PREFIX DREV_EXE JAVA STAND_IN_JAVA_EXE
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
drev=$2
java=$3
stand_in=$4
wine() { "$here/wine.sh" "$prefix" run "$@"; }
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The class path: the jar's classes and, above bin/, the host's files.
"$java" -cp "$drev" com.kavro.drev.Warmup || fail "the Java runtime does not read drev.exe as a jar"

key='HKLM\SOFTWARE\JavaSoft\Java Runtime Environment'
wine reg delete "$key" /f >/dev/null 2>&1 || true

# No runtime registered.
status=0
out=$(wine "$drev" --part X 2>&1) || status=$?
((status == 1)) || fail "exit status $status without a runtime"
[[ $out == *"no Java runtime is registered"* ]] || fail "no runtime: $out"

# A runtime whose java.exe prints its command line.
home=$(mktemp -d)
trap 'rm -rf "$home"; wine reg delete "$key" /f >/dev/null 2>&1 || true' EXIT
mkdir -p "$home/bin"
cp "$stand_in" "$home/bin/java.exe"
windows_home=$(wine winepath -w "$home" 2>/dev/null | tr -d '\r')
wine reg add "$key" /v CurrentVersion /t REG_SZ /d 1.8 /f >/dev/null
wine reg add "$key\\1.8" /v JavaHome /t REG_SZ /d "$windows_home" /f >/dev/null

windows_drev=$(wine winepath -w "$drev" 2>/dev/null | tr -d '\r')
status=0
out=$(wine "$windows_drev" --part ZR4410PK --port COM5 'two words' 2>&1 | tr -d '\r') || status=$?
((status == 3)) || fail "exit status $status, not the program's 3"
expected="\"$windows_home\\bin\\java.exe\" \"-Djava.library.path=${windows_drev%\\*}\\.\" -cp \"$windows_drev\""
expected+=" com.kavro.drev.Main --part ZR4410PK --port COM5 \"two words\""
[[ $out == "$expected" ]] || fail "the command line
  got:      $out
  expected: $expected"
echo "drev.exe: read as a jar, and launches the host program as expected"
