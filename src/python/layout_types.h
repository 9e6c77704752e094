// Python objects for the layout solver's results. Each holds a native copy;
// every attribute read hands out a new object holding its own copy.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "layout/solve.h"

namespace inkweave::py {

// New references; throw PythonErrorAlreadySet on failure.
PyObject* new_rect(const layout::Rect& r);
PyObject* new_layout(layout::Layout&& l);

}  // namespace inkweave::py
