// Releases the interpreter lock for the lifetime of the guard. Inside it no
// Python API may be called and no PyRef may be copied or destroyed; the
// destructor takes the lock back before any error is set by guarded().
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace inkweave::py {

class ReleaseGil {
 public:
  ReleaseGil() noexcept : state_(PyEval_SaveThread()) {}
  ~ReleaseGil() { PyEval_RestoreThread(state_); }
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  PyThreadState* state_;
};

// Runs fn with the lock released and returns its result; exceptions propagate
// after the lock is back.
template <class Fn>
auto without_gil(Fn&& fn) {
  ReleaseGil unlocked;
  return fn();
}

}  // namespace inkweave::py
