#!/usr/bin/env bash
# Builds the module and the C++ tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (float-to-integer overflow included, which
# -fsanitize=undefined leaves out in GCC) in build/asan, then runs the whole
# test suite under them: pytest with the sanitized module, then CTest. Any
# report fails the run. Expects the set-up of setup.sh to be done (it uses
# the .venv/ it makes, or PYTHON as setup.sh does).
#
# The interpreter is not built with the sanitizers, so the runtime must be
# preloaded (with libstdc++, whose exception machinery the runtime hooks), and
# Python's own allocator turned off so that every object is checked. Leak
# checking is off for the interpreter, which keeps much alive until exit, and
# on for the C++ tests. pytest captures only Python-level output (--capture=sys)
# so that a sanitizer report reaches the terminal before the process aborts.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-$PWD/.venv/bin/python}
BUILD=build/asan

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIW_SANITIZE=ON -DIW_BUILD_TESTS=ON \
  -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

CXX_BIN=$(cmake -L -N "$BUILD" 2>/dev/null | sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p')
CXX_BIN=${CXX_BIN:-c++}
LIBASAN=$("$CXX_BIN" -print-file-name=libasan.so)
LIBSTDCXX=$("$CXX_BIN" -print-file-name=libstdc++.so)
# Huge requests come back as failures (MemoryError), as they would without the
# sanitizer, instead of stopping the run.
COMMON="abort_on_error=1:allocator_may_return_null=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

echo "== pytest under AddressSanitizer and UndefinedBehaviorSanitizer"
LD_PRELOAD="$LIBASAN $LIBSTDCXX" PYTHONMALLOC=malloc ASAN_OPTIONS="$COMMON:detect_leaks=0" \
  PYTHONPATH="$PWD/$BUILD/src${PYTHONPATH:+:$PYTHONPATH}" \
  IW_HOSTILE_EXAMPLES=${IW_HOSTILE_EXAMPLES:-100} \
  "$PY" -m pytest -q --capture=sys -p no:cacheprovider tests/python "$@"

echo "== C++ tests under the sanitizers"
ASAN_OPTIONS="$COMMON:detect_leaks=1" ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
