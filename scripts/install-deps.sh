#!/usr/bin/env bash
# The single list of Debian packages pyzantic needs to build, run and test.
# Installs only what is missing; quick and silent when everything is present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang-format
  # Python 3.11 (Debian's own interpreter) and the binding layer
  python3 python3-dev pybind11-dev python3-pytest python3-numpy
  # numerics, logging, files
  libeigen3-dev libspdlog-dev libvtk9-dev python3-vtk9
  libopenvdb-dev libtbb-dev libblosc-dev libboost-iostreams-dev zlib1g-dev
  nlohmann-json3-dev python3-meshio
  # tests
  libgtest-dev libgmock-dev
  # OpenVDB's own Python module and tools, to check our .vdb files against
  python3-openvdb libopenvdb-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
