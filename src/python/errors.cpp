#include "python/errors.h"

#include <mutex>
#include <new>
#include <string>

#include "base/error.h"

namespace inkweave::py {

void raise(PyObject* type, const char* message) {
  PyErr_SetString(type, message);
  throw PythonErrorAlreadySet{};
}

void raise(PyObject* type, const std::string& message) { raise(type, message.c_str()); }

PyObject* internal_failure_type() {
  // Derived from BaseException so that a broad `except Exception` in user code
  // does not swallow what is our bug, as a crash would not be swallowed.
  static PyObject* type = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    type = PyErr_NewExceptionWithDoc("_inkweave_core.InternalFailure", "An unforeseen failure inside the native core.",
                                     PyExc_BaseException, nullptr);
  });
  return type;
}

namespace {
void set_internal(const char* what) {
  PyObject* type = internal_failure_type();
  if (!type) return;  // creating the type failed and set its own error
  PyErr_SetString(type, what);
}
}  // namespace

void set_python_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const PythonErrorAlreadySet&) {
    if (!PyErr_Occurred()) set_internal("a Python error was reported but none is set");
  } catch (const BorrowError& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (const ValueError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const MemoryLimitError& e) {
    PyErr_SetString(PyExc_MemoryError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    set_internal(e.what());
  } catch (...) {
    set_internal("unknown internal failure");
  }
}

}  // namespace inkweave::py
