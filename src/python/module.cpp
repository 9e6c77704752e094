// Module entry: multi-phase initialisation. The execution slot adds the four
// classes, then every module function in its published order. Importing does
// nothing else: no font is read and no thread started.
#include "python/bindings.h"
#include "python/errors.h"

namespace inkweave::py {
namespace {

// The registration table, in published order. A function that does not exist
// yet is simply absent; the ones present keep their relative order.
PyMethodDef kFunctions[] = {
    {nullptr, nullptr, 0, nullptr},
};

int module_exec(PyObject* module) {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "_inkweave_core must be executed on a module object");
    return -1;
  }
  struct Class {
    const char* name;
    PyObject* (*make)();
  };
  const Class classes[] = {
      {"Scene", scene_type}, {"Rect", rect_type}, {"AxesLayout", axes_layout_type}, {"Layout", layout_type}};
  for (const Class& c : classes) {
    PyObject* type = c.make();
    if (!type || PyModule_AddObjectRef(module, c.name, type) < 0) return -1;
  }
  return PyModule_AddFunctions(module, kFunctions);
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_inkweave_core", "", 0, nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace inkweave::py

PyMODINIT_FUNC PyInit__inkweave_core(void) { return PyModuleDef_Init(&inkweave::py::kModule); }
