// Everything module.cpp registers: the class objects and the module functions,
// each defined in the bind_<subsystem>.cpp of its subsystem.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace inkweave::py {

// Class objects, created once per process; null with an error set on failure.
PyObject* scene_type();
PyObject* rect_type();
PyObject* axes_layout_type();
PyObject* layout_type();

// Module functions (vectorcall with keywords unless noted METH_NOARGS).
// Declare new ones here, grouped by subsystem, and add them to the table in
// module.cpp at their published position.

}  // namespace inkweave::py

// Builds the docstring CPython reads a text signature from.
#define IW_DOC(sig, doc) sig "\n--\n\n" doc
#define IW_FASTCALL(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn))
