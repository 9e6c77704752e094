#!/usr/bin/env bash
# Checks the one formatting of the C++ sources (.clang-format) and the Python
# files (ruff, configured in pyproject.toml). Changes nothing; fails on the
# first file out of line. Expects the set-up of setup.sh to be done.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-.venv/bin/python}
git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/cpp/*.cpp' 'tests/cpp/*.h' 'bench/*.cpp' |
  xargs -0 clang-format --dry-run -Werror
"$PY" -m ruff check tests bench tools examples
echo "lint: C++ formatting and ruff clean"
