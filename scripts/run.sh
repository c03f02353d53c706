#!/usr/bin/env bash
# The main job: builds everything, starts a simulated serial boot loader behind
# a pseudo-terminal, and runs a host session against it through the engine:
# select the part and its protocol, open the line, synchronise, load an Intel
# HEX file into the image and save it again. With hardware attached, pass the
# port instead:  scripts/run.sh /dev/ttyUSB0
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

part=${KVISP_PART:-ZR4410PK}
image=${KVISP_IMAGE:-tests/corpus/c8051/blink.ihx}
saved=$(mktemp /tmp/kvisp-saved-XXXXXX.hex)
port=${1:-}
if [[ -z "$port" ]]; then
  coproc SIM { exec build/bin/kvisp-sim --target rs232-i01; }
  read -r port <&"${SIM[0]}"
  echo "simulated target on $port"
fi

status=0
java -Djava.library.path=build/lib -Dkvisp.home=build/share/kvisp -cp build/share/kvisp/bin/drev.jar \
  com.kavro.drev.Main --part "$part" --port "$port" --load "$image" --save "$saved" --debug || status=$?
[[ -n "${SIM_PID:-}" ]] && kill "$SIM_PID" 2>/dev/null || true
echo "image written back to $saved"
exit $status
