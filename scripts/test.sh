#!/usr/bin/env bash
# Sets up (see setup.sh) and runs every test: pytest, then the C++ tests via CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PY=${PYTHON:-.venv/bin/python}
$PY -m pytest -q tests/python "$@"
# The CTest of the CMake that configured the build: test discovery runs that
# CMake's modules, which an older ctest on PATH refuses.
CTEST=$(sed -n 's/^CMAKE_CTEST_COMMAND:INTERNAL=//p' build/py/CMakeCache.txt)
"${CTEST:-ctest}" --test-dir build/py --output-on-failure
