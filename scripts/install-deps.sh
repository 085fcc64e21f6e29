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
  # sparse direct solvers (CHOLMOD, UMFPACK) on threaded OpenBLAS
  libsuitesparse-dev libopenblas0-pthread libopenblas-pthread-dev
  # sparse eigen-solvers (header-only) and the optimiser's MMA
  libspectra-dev libnlopt-cxx-dev
  # tests
  libgtest-dev libgmock-dev python3-pytest-xdist
  # OpenVDB's own Python module and tools, to check our .vdb files against
  python3-openvdb libopenvdb-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# CHOLMOD's supernodal factorisation is dozens of times slower on the
# reference BLAS: make threaded OpenBLAS the system BLAS and LAPACK.
ARCH="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)"
for lib in libblas.so.3 liblapack.so.3; do
  target="/usr/lib/${ARCH}/openblas-pthread/${lib}"
  link="/usr/lib/${ARCH}/${lib}"
  if [ -e "$target" ] && [ "$(readlink -f "$link")" != "$(readlink -f "$target")" ]; then
    $SUDO update-alternatives --quiet --set "${lib}-${ARCH}" "$target"
  fi
done
