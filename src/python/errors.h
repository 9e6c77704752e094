// How failures cross into Python. Every PyCFunction body runs inside guarded();
// nothing else in the bindings catches. Core exceptions map to Python ones:
// inkweave::ValueError -> ValueError, MemoryLimitError and std::bad_alloc ->
// MemoryError, BorrowError -> RuntimeError, anything else -> the module's
// internal-failure exception (derived from BaseException).
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

#include <stdexcept>

#include "python/pyref.h"

namespace inkweave::py {

// Thrown after a C-API call failed and left its Python error set.
struct PythonErrorAlreadySet {};

// A conflicting use of a Scene ("Already borrowed", "Already mutably borrowed").
class BorrowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws PythonErrorAlreadySet if p is null; otherwise returns ownership of p.
inline PyRef check(PyObject* p) {
  if (!p) throw PythonErrorAlreadySet{};
  return PyRef(p);
}

// Sets a Python exception of the given type and throws PythonErrorAlreadySet.
[[noreturn]] void raise(PyObject* type, const char* message);
[[noreturn]] void raise(PyObject* type, const std::string& message);

// The internal-failure exception type, created on first use (once per process).
PyObject* internal_failure_type();

void set_python_error_from_current_exception() noexcept;

// Not noexcept, and the forced unwind that ends a thread at interpreter exit
// passes through untouched: swallowing or blocking it aborts the process.
template <class Body>
PyObject* guarded(Body&& body) {
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    set_python_error_from_current_exception();
    return nullptr;
  }
}

}  // namespace inkweave::py
