#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from this build, its
# files in their Debian places, its control data, lintian's verdict (no
# error), and a simulated session run from the package unpacked into a clean
# directory tree (dpkg -x), with nothing of the build tree in reach.
set -uo pipefail
build=$1
source_dir=$2
work=$(mktemp -d /tmp/kv-deb-XXXXXX)
sim_pid_file="$work/sim.pid"
cleanup() {
  [[ -s "$sim_pid_file" ]] && kill "$(cat "$sim_pid_file")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
deb=$(ls "$work"/out/kvisp_*.deb 2>/dev/null | head -n 1)
[[ -n "$deb" ]] || { echo "cpack made no .deb"; exit 1; }

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for path in /usr/bin/kvisp /usr/bin/kvisp-sim /usr/bin/kvisp-usb-sim /usr/lib/libKvJniIsp.so.1 /usr/lib/libKvJniIsp.so \
  /usr/lib/kvisp/libKvRs232.so /usr/lib/kvisp/libKvLibUsbDfu.so /usr/lib/kvisp/libKvCanRs232.so \
  /usr/share/kvisp/bin/drev.jar /usr/share/kvisp/parts/ZR4410PK.xml /usr/share/kvisp/protocols/RS232_I01.xml \
  /usr/share/man/man1/kvisp.1.gz /usr/share/bash-completion/completions/kvisp /usr/share/zsh/vendor-completions/_kvisp \
  /usr/lib/udev/rules.d/60-kvisp.rules /usr/share/doc/kvisp/copyright /usr/share/doc/kvisp/changelog.gz \
  /usr/include/kvjniisp.h /usr/lib/pkgconfig/kvjniisp.pc; do
  grep -q -x -F "$path" "$work/files" || fail "the package lacks $path"
done
grep -q -E '^/usr/local/|drev\.jsa$' "$work/files" && fail "the package holds /usr/local or a class-data archive of the staging tree"
# Control: the library's shlibs and trigger, what it depends on.
dpkg-deb -e "$deb" "$work/control"
grep -q -x 'libKvJniIsp 1 kvisp (>= 1.0.3)' "$work/control/shlibs" || fail "shlibs: $(cat "$work/control/shlibs")"
grep -q -x 'activate-noawait ldconfig' "$work/control/triggers" || fail "no ldconfig trigger"
depends=$(dpkg-deb -f "$deb" Depends)
for wanted in libc6 libusb-1.0-0 libelf1 jre-headless; do
  [[ $depends == *"$wanted"* ]] || fail "Depends lacks $wanted: $depends"
done

# lintian: no error (its warnings are shown in the test's log).
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>/dev/null
  cat "$work/lintian.txt"
  grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors"
else
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi

# Unpacked into a clean tree: a simulated session from it alone.
root="$work/root"
dpkg -x "$deb" "$root"
readelf -d "$root/usr/lib/libKvJniIsp.so.1" | grep -q 'SONAME.*\[libKvJniIsp\.so\.1\]' || fail "the library's SONAME"
file "$root/usr/bin/kvisp" | grep -q 'not stripped' && fail "kvisp is not stripped"
unset KVISP_HOME KVISP_DRIVER_PATH
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
kvisp="$root/usr/bin/kvisp"
"$kvisp" --version | grep -q -x -F "engine: KAVRO_DLL 1.0.3.0 ($root/usr/lib/libKvJniIsp.so.1)" || fail "kvisp does not use the package's engine"
port=$("$root/usr/bin/kvisp-sim" --target rs232-i01 --detach --pid-file "$sim_pid_file" </dev/null) || fail "the package's kvisp-sim does not start"
cp "$source_dir/tests/corpus/c8051/blink.ihx" "$work/app.hex"
status=0
timeout 120 "$kvisp" -d ZR4410PK -p "$port" erase program "$work/app.hex" verify read "$work/back.bin" >"$work/session" 2>&1 || status=$?
[[ $status -eq 0 ]] || { cat "$work/session"; fail "a session from the package gave $status"; }
cmp -s "$work/back.bin" "$source_dir/tests/corpus/c8051/blink.ref.bin" || fail "the session from the package read back other bytes"
"$kvisp" doctor "$port" >"$work/doctor" 2>&1
grep -q -E "^ok +host layer $root/usr/share/kvisp: " "$work/doctor" &&
  grep -q -E "^ok +module for rs232: $root/usr/lib/kvisp/libKvRs232\\.so loads\$" "$work/doctor" || { cat "$work/doctor"; fail "doctor from the package"; }
"$kvisp" completion bash | cmp -s - "$root/usr/share/bash-completion/completions/kvisp" ||
  fail "the installed bash completion is not what kvisp makes"
zcat "$root/usr/share/man/man1/kvisp.1.gz" | cmp -s - "$source_dir/cli/kvisp.1" || fail "the package's man page is not cli/kvisp.1"

((failures == 0)) && echo "Debian package: fine"
exit $((failures > 0))
