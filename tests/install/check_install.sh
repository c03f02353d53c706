#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the layout and the
# exported symbols, and builds and runs a C host against the installed library
# through pkg-config and through the CMake package.
set -euo pipefail
build=$1
source_dir=$2
prefix=$(mktemp -d /tmp/kv-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

for path in lib/libKvJniIsp.so lib/libKvJniIsp.so.1 lib/kvisp share/kvisp/bin/drev.jar share/kvisp/parts share/kvisp/protocols \
  lib/kvisp/libKvLibUsbDfu.so share/kvisp/udev/60-kvisp.rules \
  share/kvisp/examples/ProgramTarget.java \
  bin/kvisp bin/kvisp-sim share/man/man1/kvisp.1 \
  share/bash-completion/completions/kvisp share/zsh/vendor-completions/_kvisp \
  include/kvjniisp.h lib/pkgconfig/kvjniisp.pc lib/cmake/KvJniIsp/KvJniIspConfig.cmake; do
  [[ -e "$prefix/$path" ]] || { echo "missing in the install tree: $path"; exit 1; }
done

# bin/ holds what the README lists, and nothing else.
listed=$(grep -o -E '^    /opt/kvisp/bin/[^ ]+' "$source_dir/README.md" | sed 's|.*/||' | sort | tr '\n' ' ')
installed=$(ls "$prefix/bin" | sort | tr '\n' ' ')
[[ "$listed" == "$installed" ]] || { echo "bin/ holds $installed; the README lists $listed"; exit 1; }

# The class-data archive the install recorded maps for the installed jar
# (-Xshare:on makes a start that cannot map it fail).
share="$prefix/share/kvisp"
[[ -e "$share/bin/drev.jsa" ]] || { echo "missing in the install tree: share/kvisp/bin/drev.jsa"; exit 1; }
java -Xshare:on "-XX:SharedArchiveFile=$share/bin/drev.jsa" "-Dkvisp.home=$share" -cp "$share/bin/drev.jar" \
  com.kavro.drev.Warmup || { echo "the installed class-data archive does not map"; exit 1; }

lib="$prefix/lib/libKvJniIsp.so"
bad=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v -E '^(isp[A-Z][A-Za-z0-9]*|Java_com_kavro_drev_Java2c_[A-Za-z0-9]+)$' || true)
[[ -z "$bad" ]] || { echo "unexpected exports:"; echo "$bad"; exit 1; }
grep -q -a "KAVRO_DLL 1.0.3.0 " "$lib" || { echo "identification text missing"; exit 1; }

work=$(mktemp -d /tmp/kv-host-XXXXXX)
trap 'rm -rf "$prefix" "$work"' EXIT
cp "$source_dir/tests/install/host.c" "$work/"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror -o "$work/host" "$work/host.c" $(pkg-config --cflags --libs kvjniisp) -Wl,-rpath,"$prefix/lib"
"$work/host" | grep -q "^Verify device fail at \$" || { echo "the C host gave an unexpected answer"; exit 1; }
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ "$soname" == libKvJniIsp.so.1 ]] || { echo "SONAME is '$soname', expected libKvJniIsp.so.1"; exit 1; }
readelf -d "$work/host" | grep -q 'NEEDED.*\[libKvJniIsp\.so\.1\]' || { echo "the host does not need libKvJniIsp.so.1"; exit 1; }

# The whole start through the installed tree alone: ispInit finds the host
# layer in <prefix>/share/kvisp and the Java runtime through JAVA_HOME.
coproc SIM { exec "$prefix/bin/kvisp-sim" --target rs232-i01; }
trap 'kill "$SIM_PID" 2>/dev/null || true; rm -rf "$prefix" "$work"' EXIT
read -r -t 10 port <&"${SIM[0]}"
# Its VM takes the recorded archive of its own accord: the host's classes come from it.
(unset KVISP_HOME KVISP_DRIVER_PATH; KVISP_JVM_OPTIONS="-Xlog:class+load=info:file=$work/classes.txt" "$work/host" ZR4410PK "$port" "$source_dir/tests/corpus/c8051/blink.ihx" "$work/back.hex") |
  grep -q "^programmed, verified and read back ZR4410PK on $port: 0x0 to 0xA0\$" || { echo "the C host could not drive the target"; exit 1; }
srec_cat "$work/back.hex" -intel -o "$work/back.bin" -binary
cmp "$work/back.bin" "$source_dir/tests/corpus/c8051/blink.ref.bin" || { echo "the C host read back other bytes"; exit 1; }
grep -q "com.kavro.drev.Drev source: shared objects file (top)" "$work/classes.txt" ||
  { echo "the C door did not use the recorded class-data archive"; exit 1; }

# The Java example as a user copies it: compiled against the installed host
# layer, run with the installed engine.
mkdir -p "$work/example"
javac -cp "$prefix/share/kvisp/bin/drev.jar" -d "$work/example" "$prefix/share/kvisp/examples/ProgramTarget.java"
(unset KVISP_HOME KVISP_DRIVER_PATH
  java -Djava.library.path="$prefix/lib" -cp "$prefix/share/kvisp/bin/drev.jar:$work/example" ProgramTarget \
    ZR4410PK RS232_I01 "$port" "$source_dir/tests/corpus/c8051/blink.ihx") | tail -n 1 |
  grep -q "^verified\$" || { echo "the Java example could not drive the target"; exit 1; }

mkdir -p "$work/cmake-host"
cat >"$work/cmake-host/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(KvJniIsp REQUIRED)
add_executable(host ../host.c)
target_link_libraries(host KvJniIsp::KvJniIsp)
CM
cmake -S "$work/cmake-host" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/host" | grep -q "^Verify device fail at \$"
# kvisp finds the engine and the part files of its own installation.
(unset KVISP_HOME; "$prefix/bin/kvisp" --version | grep -q "^engine: KAVRO_DLL 1.0.3.0 ($prefix/lib/libKvJniIsp.so.1)\$") ||
  { echo "the installed kvisp does not use the installed engine"; exit 1; }
(unset KVISP_HOME; "$prefix/bin/kvisp" -d ZR4410PK -p "$port" sync >/dev/null) || { echo "the installed kvisp cannot connect"; exit 1; }
echo "install tree, exports and C hosts: fine"
