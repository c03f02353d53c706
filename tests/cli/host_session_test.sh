#!/usr/bin/env bash
# The main job as a user runs it: a host session through the engine's native
# door against kvisp-sim, loading a real toolchain's HEX file and saving it.
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d /tmp/kv-session-XXXXXX)
trap 'rm -rf "$work"' EXIT

coproc SIM { exec "$build/bin/kvisp-sim" --target rs232-i01; }
trap 'kill "$SIM_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
read -r -t 10 port <&"${SIM[0]}"

run() {
  java -Djava.library.path="$build/lib" -Dkvisp.home="$build/share/kvisp" -cp "$build/share/kvisp/bin/drev.jar" \
    com.kavro.drev.Main "$@"
}

run --part ZR4410PK --port "$port" --load "$source_dir/tests/corpus/c8051/blink.ihx" --save "$work/saved.hex" \
  >"$work/out.txt"
grep -q "^synchronised with the RS232_I01 boot loader of ZR4410PK on $port\$" "$work/out.txt"
grep -q "^loaded .*blink.ihx: 161 bytes, offsets 00000 to 000A0\$" "$work/out.txt"
srec_cat "$work/saved.hex" -intel -o "$work/saved.bin" -binary
cmp "$work/saved.bin" "$source_dir/tests/corpus/c8051/blink.ref.bin"

# A failure reaches the user as the engine's message and a non-zero status.
status=0
run --part ZR4410PK --port /dev/nonexistent-tty 2>"$work/err.txt" || status=$?
[[ $status -eq 1 ]]
grep -q "^kvisp-host: Cannot open port\.\$" "$work/err.txt"
echo "host session: fine"
