// Everything module.cpp registers: the class objects and the module functions,
// each defined in the bind_<subsystem>.cpp of its subsystem.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace inkweave::py {

// Class objects, created once per process; null with an error set on failure.
PyObject* scene_type();
// Defined in layout_types.cpp. The class object is built by the first call, and every later call
// returns the same object. If building it fails, later calls also return null, because the once
// flag is already set.
PyObject* rect_type();
// Built on first use, like rect_type, with its own once flag.
PyObject* axes_layout_type();
// Instances of this class own a heap-allocated Layout, which their dealloc slot frees.
PyObject* layout_type();

// Module functions (vectorcall with keywords unless noted METH_NOARGS).
// Declare new ones here, grouped by subsystem, and add them to the table in
// module.cpp at their published position.

// Figure layout and ticks (bind_layout.cpp).
PyObject* py_layout_nice_ticks(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// These use the fastcall-with-keywords form: args holds nargs positional values followed by the
// values of the names in kwnames, and kwnames is null when no keywords were passed.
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

// Animation exports (bind_raster.cpp).
PyObject* py_raster_scenes_to_gif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_raster_scenes_to_apng(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Data-space fast paths (bind_fastpath.cpp): Scene methods and map_colors.
PyObject* py_fastpath_add_band_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// These take the Scene as self, so they belong in the Scene's method table rather than the
// module's.
PyObject* py_fastpath_add_line_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_fastpath_add_markers_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_fastpath_add_markers_xform_colored(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                                PyObject* kwnames);
PyObject* py_fastpath_add_colormapped_image(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// Unlike the other functions in this group, map_colors is listed as a module function.
PyObject* py_fastpath_map_colors(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Colour science (bind_color.cpp).
PyObject* py_color_colormap_table(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_colormap_table_from_stops(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_categorical_palette(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_list_colormaps(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// A METH_NOARGS function: CPython passes the module and a null second argument.
PyObject* py_color_list_palettes(PyObject*, PyObject*);
PyObject* py_color_colormap_rgba_lut(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_srgb_to_oklab(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_oklab_to_srgb(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_srgb_to_oklch(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_oklch_to_srgb(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_srgb_to_lab(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_lab_to_srgb(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_srgb_to_xyz(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_xyz_to_srgb(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_srgb_to_linear(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_linear_to_srgb(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_srgb_to_cam16ucs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_cam16ucs_to_srgb(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_cam16ucs_distance(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_simulate_cvd(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_cvd_safety_ratio(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_color_perceptual_uniformity(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Fonts and text (bind_text.cpp).
PyObject* py_text_set_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// METH_NOARGS, like the other getters in this group, all defined in bind_text.cpp.
PyObject* py_text_get_sans_serif(PyObject*, PyObject*);
PyObject* py_text_set_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_text_get_mathtext_fontset(PyObject*, PyObject*);
PyObject* py_text_resolved_font_name(PyObject*, PyObject*);
PyObject* py_text_resolved_font_variants(PyObject*, PyObject*);
PyObject* py_text_body_font_bytes(PyObject*, PyObject*);

// Scene methods defined beside their subsystem's bindings, listed in the
// Scene's method table (bind_scene.cpp).
PyObject* scene_add_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// Each of these receives the Scene as self and is listed in the Scene's method table.
PyObject* scene_missing_glyphs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* scene_measure_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* scene_font_vmetrics(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* scene_text_decorations(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* scene_add_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* scene_measure_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* scene_math_unknown_commands(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Vector output (bind_vector.cpp).
PyObject* scene_to_pdf(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// bind_vector.cpp also builds a constinit Def for to_pdf and to_svg from their method specs.
PyObject* scene_to_svg(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace inkweave::py

// Builds the docstring CPython reads a text signature from.
#define IW_DOC(sig, doc) sig "\n--\n\n" doc
// Casting through void(*)(void) stores a fastcall function in a PyCFunction slot. The PyMethodDef
// flags must match the function's real signature, because CPython calls the function according to
// those flags.
#define IW_FASTCALL(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn))
