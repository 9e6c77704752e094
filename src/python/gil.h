// Releases the interpreter lock around native work. Inside without_gil() no
// Python API may be called and no PyRef may be copied or destroyed; the lock
// is back before the result or any exception reaches the caller.
//
// Retaking the lock while the interpreter finalizes ends the thread (CPython
// calls pthread_exit, a forced unwind). That unwind must be allowed through:
// no noexcept frame (a destructor) may stand in its way, and nothing may
// swallow it, or the whole process aborts at exit. The lock is therefore
// retaken by a plain call, not by a guard's destructor.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "python/pyref.h"

namespace inkweave::py {

namespace detail {
inline void retake_gil(PyThreadState* state) {
  try {
    PyEval_RestoreThread(state);
  } catch (abi::__forced_unwind&) {
    // The thread ends without the lock: owned references left on the stack
    // must not be released on the way out.
    mark_interpreter_gone();
    throw;
  }
}
}  // namespace detail

// Runs fn with the lock released and returns its result; exceptions propagate
// after the lock is back.
template <class Fn>
auto without_gil(Fn&& fn) {
  using R = decltype(fn());
  constexpr bool kVoid = std::is_void_v<R>;
  // A void call has no result to carry back; a bool stands in for it.
  std::conditional_t<kVoid, bool, std::optional<R>> result{};
  PyThreadState* state = PyEval_SaveThread();
  std::exception_ptr failure;
  try {
    if constexpr (kVoid)
      fn();
    else
      result.emplace(fn());
  } catch (abi::__forced_unwind&) {
    mark_interpreter_gone();
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  detail::retake_gil(state);
  if (failure) std::rethrow_exception(failure);
  if constexpr (!kVoid) return std::move(*result);
}

}  // namespace inkweave::py
