// The 3D camera: cube_screen_bbox and project3d.
#include <vector>

#include "kernels/projection.h"
#include "python/args.h"
#include "python/bindings.h"

namespace inkweave::py {
namespace {

// Builds a new Python list with one float per value, in order. The caller receives ownership
// through the returned PyRef.
PyRef float_list(const std::vector<double>& values) {
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(values.size())));
  for (std::size_t i = 0; i < values.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), check(PyFloat_FromDouble(values[i])).release());  // steals
  return list;
}

}  // namespace

// Both angles are required. The tuple order is xmin, xmax, ymin, ymax, so the two x bounds come
// before the two y bounds.
PyObject* py_kernels_cube_screen_bbox(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"cube_screen_bbox()", {"elev", "azim"}, 2};
    Args a(sig, args, nargs, kwnames);
    const auto b = kernels::cube_screen_bbox(a.get<double>(0), a.get<double>(1));
    return Py_BuildValue("(dddd)", b.xmin, b.xmax, b.ymin, b.ymax);
  });
}

PyObject* py_kernels_project3d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // All 16 parameters are required. Each index below matches its name's place in this list, so
    // the list and the reads must change together.
    static constexpr Signature sig{"project3d()",
                                   {"xs", "ys", "zs", "elev", "azim", "xmin", "xspan", "ymin", "yspan", "zmin", "zspan",
                                    "ccx", "ccy", "scx", "scy", "scale"},
                                   16};
    Args a(sig, args, nargs, kwnames);
    // The three coordinate arrays are passed to project3d as spans; their lengths are not compared
    // here.
    const F64Data xs = a.get<F64Data>(0);
    const F64Data ys = a.get<F64Data>(1);
    const F64Data zs = a.get<F64Data>(2);
    kernels::ProjectionParams p;
    p.elev_deg = a.get<double>(3);
    p.azim_deg = a.get<double>(4);
    p.xmin = a.get<double>(5);
    p.xspan = a.get<double>(6);
    p.ymin = a.get<double>(7);
    p.yspan = a.get<double>(8);
    p.zmin = a.get<double>(9);
    p.zspan = a.get<double>(10);
    p.ccx = a.get<double>(11);
    p.ccy = a.get<double>(12);
    p.scx = a.get<double>(13);
    p.scy = a.get<double>(14);
    p.scale = a.get<double>(15);
    const kernels::Projected out = kernels::project3d(xs.span(), ys.span(), zs.span(), p);
    // The three lists are built before the tuple. PyTuple_Pack takes its own references, so dx, dy
    // and depth drop theirs when the scope ends, and the caller gets (x, y, depth).
    PyRef dx = float_list(out.x);
    PyRef dy = float_list(out.y);
    PyRef depth = float_list(out.depth);
    return check(PyTuple_Pack(3, dx.get(), dy.get(), depth.get())).release();
  });
}

}  // namespace inkweave::py
