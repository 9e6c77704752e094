// Module entry: multi-phase initialisation. The execution slot adds the four
// classes, then every module function in its published order. Importing does
// nothing else: no font is read and no thread started.
#include "python/bindings.h"
#include "python/errors.h"

namespace inkweave::py {
namespace {

// The registration table, in published order. A function that does not exist
// yet is simply absent (its numbered line stays a comment); the ones present keep
// their relative order. Entries look like
//   {"nice_ticks", IW_FASTCALL(py_layout_nice_ticks), METH_FASTCALL | METH_KEYWORDS,
//    IW_DOC("nice_ticks(vmin, vmax, max_ticks=7)", "...")},
PyMethodDef kFunctions[] = {
    {"nice_ticks", IW_FASTCALL(py_layout_nice_ticks), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("nice_ticks(vmin, vmax, max_ticks=7)",
            "Nice axis ticks between vmin and vmax as a list of (value, label) tuples.")},
    {"cube_screen_bbox", IW_FASTCALL(py_kernels_cube_screen_bbox), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("cube_screen_bbox(elev, azim)",
            "Screen extent (min x, max x, min y, max y) of the unit data cube seen by the camera.")},
    {"project3d", IW_FASTCALL(py_kernels_project3d), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("project3d(xs, ys, zs, elev, azim, xmin, xspan, ymin, yspan, zmin, zspan, ccx, ccy, scx, scy, scale)",
            "Project 3D data vertices to device coordinates; returns (device x, device y, depth) lists.")},
    {"solve_layout", IW_FASTCALL(py_layout_solve_layout), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("solve_layout(width, height, nrows, ncols, cells, outer_margin=5.0, hspace=0.0, wspace=0.0, "
            "suptitle_h=0.0, legend_w=0.0, spans=None, width_ratios=None, height_ratios=None)",
            "Place every axes of a figure grid and carve its decoration bands; returns a Layout.")},
    {"data_range", IW_FASTCALL(py_kernels_data_range), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("data_range(values)",
            "Finite (min, max) of values, or None when no value is finite.")},
    {"positive_range", IW_FASTCALL(py_kernels_positive_range), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("positive_range(values)",
            "(min, max) of the finite values above zero, or None.")},
    {"paired_range", IW_FASTCALL(py_kernels_paired_range), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("paired_range(xs, ys)",
            "((xmin, xmax), (ymin, ymax)) of the pairs with both coordinates finite, or None.")},
    {"offset_range", IW_FASTCALL(py_kernels_offset_range), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("offset_range(values, offsets, two_sided=True)",
            "Finite (min, max) of values minus (when two-sided) and plus offsets, or None.")},
    {"histogram", IW_FASTCALL(py_kernels_histogram), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("histogram(values, bins, range=None, density=False)",
            "Bin edges and counts of the finite values as (edges, counts) lists.")},
    // 10 map_colors
    // 11 scenes_to_gif
    // 12 scenes_to_apng
    // 13 set_sans_serif
    // 14 get_sans_serif
    // 15 set_mathtext_fontset
    // 16 get_mathtext_fontset
    // 17 resolved_font_name
    // 18 resolved_font_variants
    // 19 body_font_bytes
    {"contour_lines", IW_FASTCALL(py_kernels_contour_lines), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("contour_lines(values, w, h, levels)",
            "Iso-lines of a row-major grid as (level index, closed, [(x, y), ...]) tuples.")},
    {"contourf_image", IW_FASTCALL(py_kernels_contourf_image), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("contourf_image(values, w, h, edges, band_lut, upsample)",
            "Filled contour bands of a grid as an RGBA image: (bytes, width, height).")},
    {"hist2d", IW_FASTCALL(py_kernels_hist2d), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("hist2d(xs, ys, nx, ny, xlo, xhi, ylo, yhi)",
            "Counts of (x, y) pairs on an nx x ny grid as a flat list, x bin fastest.")},
    {"gaussian_kde", IW_FASTCALL(py_kernels_gaussian_kde), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("gaussian_kde(samples, grid, bandwidth)",
            "Gaussian kernel density of samples at each grid point.")},
    {"hexbin", IW_FASTCALL(py_kernels_hexbin), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("hexbin(xs, ys, gridsize, xlo, xhi, ylo, yhi)",
            "Counts on two hexagon-centre lattices as a list of (x, y, count) tuples.")},
    // 25 colormap_table
    // 26 colormap_table_from_stops
    // 27 categorical_palette
    // 28 list_colormaps
    // 29 list_palettes
    // 30 colormap_rgba_lut
    // 31 srgb_to_oklab
    // 32 oklab_to_srgb
    // 33 srgb_to_oklch
    // 34 oklch_to_srgb
    // 35 srgb_to_lab
    // 36 lab_to_srgb
    // 37 srgb_to_xyz
    // 38 xyz_to_srgb
    // 39 srgb_to_linear
    // 40 linear_to_srgb
    // 41 srgb_to_cam16ucs
    // 42 cam16ucs_to_srgb
    // 43 cam16ucs_distance
    // 44 simulate_cvd
    // 45 cvd_safety_ratio
    // 46 perceptual_uniformity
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
