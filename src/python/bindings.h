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

// Figure layout and ticks (bind_layout.cpp).
PyObject* py_layout_nice_ticks(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_layout_solve_layout(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// 3D projection (bind_projection.cpp).
PyObject* py_kernels_cube_screen_bbox(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_kernels_project3d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Range scans, binning and density, contouring (bind_kernels.cpp).
PyObject* py_kernels_data_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_kernels_positive_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_kernels_paired_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_kernels_offset_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_kernels_histogram(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_kernels_contour_lines(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_kernels_contourf_image(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_kernels_hist2d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_kernels_gaussian_kde(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_kernels_hexbin(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace inkweave::py

// Builds the docstring CPython reads a text signature from.
#define IW_DOC(sig, doc) sig "\n--\n\n" doc
#define IW_FASTCALL(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn))
