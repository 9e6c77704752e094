#!/usr/bin/env bash
# Sets up (see setup.sh) and runs the gallery: every example writes its files to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PY=${PYTHON:-.venv/bin/python}
mkdir -p out
for ex in examples/*.py; do
  echo "== $ex"
  $PY "$ex" out
done
