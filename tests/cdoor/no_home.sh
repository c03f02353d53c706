#!/usr/bin/env bash
# Runs the no-home cases with the engine copied into a directory that has no
# share/kvisp beside it, and with KVISP_HOME unset.
set -euo pipefail
tests=$1
engine=$2
work=$(mktemp -d /tmp/kv-nohome-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib"
cp "$engine" "$work/lib/"
unset KVISP_HOME KVISP_JVM_OPTIONS
# LD_LIBRARY_PATH comes before the program's run path.
LD_LIBRARY_PATH="$work/lib" "$tests" --gtest_filter='CDoorNoHome.*'
