#!/usr/bin/env bash
# The layering of src/: every room includes only itself and the rooms on the
# levels below it, never one on its own level or above. The levels, top to
# bottom, are written here and in docs/architecture.md (between the
# "layer order" markers); the check fails when the two differ, when a room of
# src/ is on no level, or when an #include "room/..." goes sideways or up.
# kvjniisp.h, the C door's public header, counts as a level of its own: the
# JNI door calls the C functions through it, and nothing below the doors
# may. The C door sits above the JNI door: a VM it starts gets the JNI
# door's natives bound.
#   scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

levels=(
  "capi"
  "jni"
  "kvjniisp.h"
  "session"
  "operations ocd"
  "protocol"
  "comm image"
  "host"
  "frame"
  "platform"
)

documented=$(sed -n '/<!-- layer order -->/,/<!-- end of layer order -->/p' docs/architecture.md | grep -v '^<!--\|^```' || true)
if [[ "$documented" != "$(printf '%s\n' "${levels[@]}")" ]]; then
  echo "check-layers: the order in docs/architecture.md is not the script's:" >&2
  diff <(printf '%s\n' "${levels[@]}") <(printf '%s\n' "$documented") >&2 || true
  exit 1
fi

declare -A level
for i in "${!levels[@]}"; do
  for room in ${levels[$i]}; do level[$room]=$((${#levels[@]} - i)); done
done

failed=0
for dir in src/*/; do
  room=$(basename "$dir")
  if [[ -z "${level[$room]:-}" ]]; then
    echo "check-layers: src/$room is on no level" >&2
    failed=1
  fi
done

while IFS=: read -r file line text; do
  room=${file#src/}
  room=${room%%/*}
  target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
  [[ "$target" == */* ]] && target=${target%%/*}
  [[ -n "${level[$target]:-}" && -n "${level[$room]:-}" ]] || continue
  [[ "$target" == "$room" ]] && continue
  if ((level[$target] >= level[$room])); then
    echo "$file:$line: $room includes $target, which is not below it" >&2
    failed=1
  fi
done < <(find src -name '*.h' -o -name '*.cpp' | sort | xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null)

if ((failed)); then
  echo "check-layers: the layering of src/ is broken (docs/architecture.md has the order)" >&2
  exit 1
fi
echo "check-layers: every include of src/ goes down"
