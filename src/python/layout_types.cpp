// The read-only result classes of the layout solver: Rect, AxesLayout, Layout.
// None of them can be constructed from Python; the solver creates them.
#include <mutex>

#include "python/bindings.h"
#include "python/errors.h"

namespace inkweave::py {
namespace {

PyType_Slot kRectSlots[] = {{0, nullptr}};
PyType_Slot kAxesLayoutSlots[] = {{0, nullptr}};
PyType_Slot kLayoutSlots[] = {{0, nullptr}};

PyType_Spec kRectSpec = {"_inkweave_core.Rect", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                         kRectSlots};
PyType_Spec kAxesLayoutSpec = {"_inkweave_core.AxesLayout", sizeof(PyObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, kAxesLayoutSlots};
PyType_Spec kLayoutSpec = {"_inkweave_core.Layout", sizeof(PyObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, kLayoutSlots};

PyObject* make_once(PyType_Spec* spec, PyObject** slot, std::once_flag& once) {
  std::call_once(once, [&] { *slot = PyType_FromSpec(spec); });
  return *slot;
}

}  // namespace

PyObject* rect_type() {
  static PyObject* t = nullptr;
  static std::once_flag once;
  return make_once(&kRectSpec, &t, once);
}

PyObject* axes_layout_type() {
  static PyObject* t = nullptr;
  static std::once_flag once;
  return make_once(&kAxesLayoutSpec, &t, once);
}

PyObject* layout_type() {
  static PyObject* t = nullptr;
  static std::once_flag once;
  return make_once(&kLayoutSpec, &t, once);
}

}  // namespace inkweave::py
