#!/usr/bin/env bash
# Sets up (see setup.sh) and runs every test: pytest, then the C++ tests via CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PY=${PYTHON:-.venv/bin/python}
$PY -m pytest -q tests/python "$@"
ctest --test-dir build/py --output-on-failure
