#!/usr/bin/env bash
# kvisp's own Java VM compiles (-Xmixed after the engine's -Djava.compiler=NONE)
# unless KVISP_JVM_OPTIONS says otherwise; the VM's final flags tell.
set -euo pipefail
build=$1
export KVISP_HOME=$build/share/kvisp

# The compiler flag of the VM kvisp starts with these extra options: a run
# that starts the engine and then fails on a port that is not there.
compiles() {
  KVISP_JVM_OPTIONS="-XX:+PrintFlagsFinal $1" "$build/bin/kvisp" -d ZR4410PK -p /dev/kv-no-such-port sync 2>/dev/null |
    awk '$2 == "UseCompiler" { print $4 }' || true
}

[[ "$(compiles "")" == true ]] || { echo "kvisp's VM does not compile by default" >&2; exit 1; }
[[ "$(compiles -Xint)" == false ]] || { echo "KVISP_JVM_OPTIONS=-Xint did not make it interpret" >&2; exit 1; }
[[ "$(compiles -Djava.compiler=NONE)" == false ]] ||
  { echo "KVISP_JVM_OPTIONS=-Djava.compiler=NONE did not make it interpret" >&2; exit 1; }
echo "kvisp JVM options: fine"
