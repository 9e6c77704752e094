// RAII owner of one strong Python reference. PyObject* parameters elsewhere
// always borrow; anything we own lives in a PyRef.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <utility>

namespace inkweave::py {

namespace detail {
inline std::atomic<bool> interpreter_gone{false};
}  // namespace detail

// Set when a thread of ours was ended by the finalizing interpreter while it
// tried to retake the lock. From then on references are leaked instead of
// released: the unwinding thread holds no lock, and the process is exiting.
inline void mark_interpreter_gone() noexcept { detail::interpreter_gone.store(true, std::memory_order_relaxed); }

class PyRef {
 public:
  PyRef() noexcept = default;
  explicit PyRef(PyObject* owned) noexcept : p_(owned) {}  // takes ownership
  static PyRef borrow(PyObject* b) noexcept {
    Py_XINCREF(b);
    return PyRef(b);
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  PyRef& operator=(PyRef&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~PyRef() {
    if (p_ && !detail::interpreter_gone.load(std::memory_order_relaxed)) Py_DECREF(p_);
  }

  PyObject* get() const noexcept { return p_; }
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

}  // namespace inkweave::py
