#!/usr/bin/env bash
# Builds the module and the C++ tests with ThreadSanitizer in build/tsan and runs
# the tests where threads meet: pytest's concurrency tests (several threads
# exporting one scene in every format, exports racing font preference changes,
# animation exports, kernels) and the thread-count tests, then every C++ test.
# Any report fails the run. Expects the set-up of setup.sh to be done (it uses
# the .venv/ it makes, or PYTHON as setup.sh does).
#
# Under this build (IW_TSAN) the work pool runs on plain threads,
# because the threading library is not built with the sanitizer and its hand-
# overs would all look like races. The interpreter is not built with it
# either, so the runtime is preloaded; its lock is a pthread mutex, which the
# runtime sees. scripts/tsan.supp holds the few suppressions, each explained.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-$PWD/.venv/bin/python}
BUILD=build/tsan

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIW_TSAN=ON -DIW_BUILD_TESTS=ON \
  -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

CXX_BIN=$(cmake -L -N "$BUILD" 2>/dev/null | sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p')
CXX_BIN=${CXX_BIN:-c++}
LIBTSAN=$("$CXX_BIN" -print-file-name=libtsan.so)
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"

echo "== pytest's concurrency tests under ThreadSanitizer"
LD_PRELOAD="$LIBTSAN" PYTHONPATH="$PWD/$BUILD/src${PYTHONPATH:+:$PYTHONPATH}" \
  "$PY" -m pytest -q --capture=sys -p no:cacheprovider tests/python/test_concurrency.py \
  tests/python/test_raster.py tests/python/test_text.py tests/python/test_animation.py \
  -k "concurren or thread or parallel or kernels or race" "$@"

echo "== C++ tests under ThreadSanitizer"
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
