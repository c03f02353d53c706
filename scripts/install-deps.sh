#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Run as root on a fresh Debian machine.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  clang clang-format clang-tidy libclang-rt-dev
  default-jdk-headless junit5
  libgtest-dev libelf-dev libusb-1.0-0-dev libcli11-dev
  srecord binutils time
  libtinyxml2-dev zsh
  dpkg-dev lintian file
  umockdev libumockdev-dev
  libtinyxml2-dev
  nlohmann-json3-dev libsqlite3-dev sqlite3 libpq-dev libcpp-httplib-dev libssl-dev
  postgresql chromium python3-jsonschema jq
  # The Windows build: the cross compiler, GoogleTest's sources to build for
  # it, and Wine (its 32-bit half is an i386 package) to run its tests.
  g++-mingw-w64-i686 googletest wine wine32:i386
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]} " == *" wine32:i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
