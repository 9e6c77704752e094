#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 or 13 machine and
# builds the module into the project's Python environment. Idempotent: quick
# when all is in place.
#
# The environment is .venv/ at the project root, made from the python3 on PATH:
# Debian's own python3 refuses pip installs (PEP 668). A caller who sets PYTHON
# gets that interpreter used as is, with no .venv: the tools and the module are
# installed into it.
set -euo pipefail
cd "$(dirname "$0")/.."

# qpdf, poppler-utils, librsvg2-bin and chromium are the outside readers that the
# vector-output tests check our PDF and SVG files with.
APT_PACKAGES=(build-essential cmake ninja-build pkg-config
              python3-dev python3-venv python3-pip libhwy-dev
              libagg-dev libtbb-dev zlib1g-dev libdeflate-dev libpixman-1-dev libgtest-dev
              libharfbuzz-dev libharfbuzz-bin libfribidi-dev libfontconfig-dev fonts-dejavu-core
              qpdf poppler-utils librsvg2-bin chromium clang-format)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# scripts/wheel.sh needs the packages only: it builds in its own environment.
if [ -n "${IW_SETUP_PACKAGES_ONLY:-}" ]; then exit 0; fi

if [ -n "${PYTHON:-}" ]; then
  PY=$PYTHON
  if ! $PY -c "import scikit_build_core, pytest, numpy, PIL, hypothesis" 2>/dev/null; then
    $PY -m pip install -q -r requirements-dev.txt
  fi
else
  PY=.venv/bin/python
  # From inside an activated environment, python3 is that environment's own:
  # build on the interpreter beneath it.
  base=$(python3 -c 'import os, sys; print(os.path.realpath(getattr(sys, "_base_executable", "") or sys.executable))')
  # The stamp names the base interpreter and the requirements the environment
  # was filled from, so an upgraded python3 or a new test tool refills it, and
  # a run that failed half-way is redone rather than trusted.
  stamp="$base $("$base" -c 'import sys; print(sys.version)')
$(cat requirements-dev.txt)"
  if [ -e .venv ] && [ ! -e .venv/.iw-stamp ]; then
    echo "setup.sh: .venv/ was not made by this script, so it is left alone: remove it, or use it" \
         "as it is with PYTHON=.venv/bin/python" >&2
    exit 1
  fi
  if [ "$(cat .venv/.iw-stamp 2>/dev/null)" != "$stamp" ]; then
    "$base" -m venv --clear .venv
    : > .venv/.iw-stamp
    $PY -m pip install -q -r requirements-dev.txt
    printf '%s' "$stamp" > .venv/.iw-stamp
  fi
fi

# No build isolation: the build backend is installed above, and a fixed build
# directory (pyproject.toml) keeps rebuilds incremental.
$PY -m pip install -q --no-build-isolation --no-deps \
  --config-settings=cmake.define.IW_BUILD_TESTS=ON ${IW_CMAKE_DEFINES:-} .
