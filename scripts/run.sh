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

sim_pid=
work=
current="starting"
started=$SECONDS
steps=5
[[ -n "$port" ]] && steps=4
done_steps=0
cleanup() {
  local status=$?
  if [[ -n "$sim_pid" ]]; then kill "$sim_pid" 2>/dev/null || true; fi
  if [[ -n "$work" ]]; then rm -rf "$work"; fi
  if ((status == 130 || status == 143)); then
    echo "run.sh: stopped during the step \"$current\"" >&2
  elif ((status != 0)); then
    echo "run.sh: the step \"$current\" failed (status $status)" >&2
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Each step numbered, with the time since the start.
step() {
  current=$1
  done_steps=$((done_steps + 1))
  echo
  echo "=== [$done_steps/$steps] $1 ($((SECONDS - started)) s)"
}

# Two runs in one tree would break each other's build (and their package
# installs): the second waits for the first.
mkdir -p "$build"
exec 9>"$build/.run.lock"
if ! flock -n 9; then
  echo "another run.sh is using $build; waiting for it"
  flock 9
fi
work=$(mktemp -d /tmp/kvisp-run-XXXXXX)

step "installing what is missing"
bash scripts/install-deps.sh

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
echo "=== done: erased, blank-checked, programmed, verified and read back in $((SECONDS - started)) s"
