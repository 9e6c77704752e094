#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine and builds
# the module into the current Python. Idempotent: quick when all is in place.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(build-essential cmake ninja-build pkg-config python3-dev libhwy-dev
              libagg-dev libtbb-dev zlib1g-dev libpixman-1-dev libgtest-dev
              libharfbuzz-dev libharfbuzz-bin libfontconfig-dev fonts-dejavu-core)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

PY=${PYTHON:-python3}
if ! $PY -c "import scikit_build_core, pytest, numpy, PIL, hypothesis" 2>/dev/null; then
  $PY -m pip install -q -r requirements-dev.txt
fi

# No build isolation: the build backend is installed above, and a fixed build
# directory (pyproject.toml) keeps rebuilds incremental.
$PY -m pip install -q --no-build-isolation --no-deps \
  -Ccmake.define.IW_BUILD_TESTS=ON ${IW_CMAKE_DEFINES:-} .
