#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the
# benchmarks need and is not there yet. Safe to run again.
set -euo pipefail
packages=(
  cmake g++ make libgtest-dev
  python3 python3-dev pybind11-dev python3-pybind11 python3-pytest python3-hypothesis
  python3-venv python3-pip python3-setuptools python3-wheel
  python3-zstandard python3-brotli python3-matplotlib
  libxxhash-dev libcli11-dev libabsl-dev
  clang libclang-rt-14-dev
  zstd xz-utils bzip2 brotli time
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
