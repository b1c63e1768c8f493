#!/usr/bin/env bash
# Installs, from Debian's packages, whatever is needed and not there yet. Safe
# to run again.
#   bash tools/setup.sh         what the build, the tests and the benchmarks need
#   bash tools/setup.sh build   only what building the module and the command needs
#   bash tools/setup.sh demo    that, and the compressors the demo compares with
set -euo pipefail
build_packages=(
  cmake g++ make python3 python3-dev pybind11-dev libxxhash-dev libabsl-dev
)
test_packages=(
  libgtest-dev python3-pybind11 python3-pytest python3-hypothesis
  python3-venv python3-pip python3-setuptools python3-wheel
  python3-zstandard python3-brotli python3-matplotlib
  python3-dask python3-distributed python3-fsspec python3-mypy
  clang libclang-rt-14-dev
  zstd xz-utils bzip2 brotli time
)
demo_packages=(bzip2 xz-utils zstd brotli)
# The build alone needs none of what its packages merely recommend.
case "${1:-all}" in
  build) packages=("${build_packages[@]}"); apt_options=(--no-install-recommends) ;;
  demo) packages=("${build_packages[@]}" "${demo_packages[@]}"); apt_options=(--no-install-recommends) ;;
  all) packages=("${build_packages[@]}" "${test_packages[@]}"); apt_options=() ;;
  *) echo "usage: bash tools/setup.sh [build|demo]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing with apt-get: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${apt_options[@]}" "${missing[@]}"
fi
