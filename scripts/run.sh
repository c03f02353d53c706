#!/usr/bin/env bash
# The main job: builds kvisp and the simulator, starts a simulated I-series
# target behind a pseudo-terminal and, with kvisp, erases it, blank-checks it,
# programs the project's sample image, verifies it, reads it back to a file
# and compares. Each step is printed with its time.
#
#   bash scripts/run.sh                 the simulated target
#   bash scripts/run.sh /dev/ttyUSB0    a real target on that serial port
#                                       (KVISP_PART, default ZR4410PK;
#                                       KVISP_BAUD, default 115200;
#                                       KVISP_IMAGE, default examples/sample.hex)
set -euo pipefail
cd "$(dirname "$0")/.."

port=${1:-}
part=${KVISP_PART:-ZR4410PK}
baud=${KVISP_BAUD:-115200}
image=${KVISP_IMAGE:-examples/sample.hex}
build=build

work=$(mktemp -d /tmp/kvisp-run-XXXXXX)
sim_pid=
current="starting"
started=$SECONDS
cleanup() {
  local status=$?
  if [[ -n "$sim_pid" ]]; then kill "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  if ((status != 0)); then
    echo "run.sh: the step \"$current\" failed (status $status)" >&2
  fi
  exit $status
}
trap cleanup EXIT

step() {
  current=$1
  echo
  echo "=== $1 ($((SECONDS - started)) s)"
}

step "installing what is missing"
bash scripts/install-deps.sh

# Two runs in one tree would break each other's build: the second waits.
mkdir -p "$build"
exec 9>"$build/.run.lock"
if ! flock -n 9; then
  echo "another run.sh is using $build; waiting for it"
  flock 9
fi

step "building kvisp and kvisp-sim"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target kvisp kvisp-sim

if [[ -z "$port" ]]; then
  step "starting a simulated $part target"
  coproc SIM { exec "$build/bin/kvisp-sim" --target rs232-i01; }
  sim_pid=$SIM_PID
  read -r -t 20 port <&"${SIM[0]}"
  echo "kvisp-sim serves $port"
fi

step "erase, blank check, program $image, verify, read back"
"$build/bin/kvisp" -d "$part" -H rs232 -p "$port" -b "$baud" \
  erase blankcheck program "$image" verify read "$work/read-back.hex"

step "comparing what was read back with $image"
srec_cmp "$image" -intel "$work/read-back.hex" -intel -crop -over "$image" -intel
echo "the target holds $image"

current="done"
echo
echo "=== done ($((SECONDS - started)) s)"
