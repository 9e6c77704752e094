// The 3D camera: cube_screen_bbox and project3d.
#include <vector>

#include "kernels/projection.h"
#include "python/args.h"
#include "python/bindings.h"
#include "python/results.h"

namespace inkweave::py {
constexpr auto kCubeScreenBbox =
    module_function("cube_screen_bbox", {{"elev"}, {"azim"}},
                    "Screen extent (min x, max x, min y, max y) of the unit data cube seen by the camera.");

PyObject* py_kernels_cube_screen_bbox(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kCubeScreenBbox> a(args, nargs, kwnames);
    const auto b = kernels::cube_screen_bbox(a.get<double>("elev"), a.get<double>("azim"));
    return result(std::array{b.xmin, b.xmax, b.ymin, b.ymax});
  });
}
constinit const Def kCubeScreenBboxDef = make_def<kCubeScreenBbox>(py_kernels_cube_screen_bbox);

constexpr auto kProject3d =
    module_function("project3d",
                    {{"xs"},
                     {"ys"},
                     {"zs"},
                     {"elev"},
                     {"azim"},
                     {"xmin"},
                     {"xspan"},
                     {"ymin"},
                     {"yspan"},
                     {"zmin"},
                     {"zspan"},
                     {"ccx"},
                     {"ccy"},
                     {"scx"},
                     {"scy"},
                     {"scale"}},
                    "Project 3D data vertices to device coordinates; returns (device x, device y, depth) lists.");

PyObject* py_kernels_project3d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kProject3d> a(args, nargs, kwnames);
    const F64Data xs = a.get<F64Data>("xs");
    const F64Data ys = a.get<F64Data>("ys");
    const F64Data zs = a.get<F64Data>("zs");
    kernels::ProjectionParams p;
    p.elev_deg = a.get<double>("elev");
    p.azim_deg = a.get<double>("azim");
    p.xmin = a.get<double>("xmin");
    p.xspan = a.get<double>("xspan");
    p.ymin = a.get<double>("ymin");
    p.yspan = a.get<double>("yspan");
    p.zmin = a.get<double>("zmin");
    p.zspan = a.get<double>("zspan");
    p.ccx = a.get<double>("ccx");
    p.ccy = a.get<double>("ccy");
    p.scx = a.get<double>("scx");
    p.scy = a.get<double>("scy");
    p.scale = a.get<double>("scale");
    const kernels::Projected out = kernels::project3d(xs.span(), ys.span(), zs.span(), p);
    return result(std::tie(out.x, out.y, out.depth));
  });
}
constinit const Def kProject3dDef = make_def<kProject3d>(py_kernels_project3d);

}  // namespace inkweave::py
