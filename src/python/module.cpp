// Module entry: multi-phase initialisation. The execution slot adds the four
// classes, then every module function in its published order, then reads the
// settings of the environment and warns about any it cannot honour. Importing
// does nothing else: no font is read and no thread started.
#include <cstring>
#include <string>

#include "base/env.h"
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
     IW_DOC("data_range(values)", "Finite (min, max) of values, or None when no value is finite.")},
    {"positive_range", IW_FASTCALL(py_kernels_positive_range), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("positive_range(values)", "(min, max) of the finite values above zero, or None.")},
    {"paired_range", IW_FASTCALL(py_kernels_paired_range), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("paired_range(xs, ys)",
            "((xmin, xmax), (ymin, ymax)) of the pairs with both coordinates finite, or None.")},
    {"offset_range", IW_FASTCALL(py_kernels_offset_range), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("offset_range(values, offsets, two_sided=True)",
            "Finite (min, max) of values minus (when two-sided) and plus offsets, or None.")},
    {"histogram", IW_FASTCALL(py_kernels_histogram), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("histogram(values, bins, range=None, density=False)",
            "Bin edges and counts of the finite values as (edges, counts) lists.")},
    {"map_colors", IW_FASTCALL(py_fastpath_map_colors), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("map_colors(values, lut, vmin, vmax, norm)",
            "One (r, g, b, a) tuple per value through the norm and a 256-entry RGBA lookup table; "
            "values the norm cannot place give (0, 0, 0, 0).")},
    {"scenes_to_gif", IW_FASTCALL(py_raster_scenes_to_gif), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("scenes_to_gif(scenes, scale, delay_cs, infinite=True)",
            "Render each scene as one frame at scale pixels per point; an animated GIF as bytes.")},
    {"scenes_to_apng", IW_FASTCALL(py_raster_scenes_to_apng), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("scenes_to_apng(scenes, dpi, delay_num, delay_den, infinite=True)",
            "Render each scene as one frame at dpi; an animated PNG as bytes.")},
    {"set_sans_serif", IW_FASTCALL(py_text_set_sans_serif), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("set_sans_serif(families)",
            "Set the preferred sans-serif families, in order; an empty list restores the default.")},
    {"get_sans_serif", py_text_get_sans_serif, METH_NOARGS,
     IW_DOC("get_sans_serif()", "The preferred sans-serif families, in order.")},
    {"set_mathtext_fontset", IW_FASTCALL(py_text_set_mathtext_fontset), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("set_mathtext_fontset(name)", "Choose the math font set: 'sans' (Fira Math) or 'stix' (STIX Two Math).")},
    {"get_mathtext_fontset", py_text_get_mathtext_fontset, METH_NOARGS,
     IW_DOC("get_mathtext_fontset()", "The active math font set, 'sans' or 'stix'.")},
    {"resolved_font_name", py_text_resolved_font_name, METH_NOARGS,
     IW_DOC("resolved_font_name()", "Family name of the face that regular body text is drawn with.")},
    {"resolved_font_variants", py_text_resolved_font_variants, METH_NOARGS,
     IW_DOC("resolved_font_variants()",
            "(selector, family) of the four body styles: body, body-bold, body-italic, body-bolditalic.")},
    {"body_font_bytes", py_text_body_font_bytes, METH_NOARGS,
     IW_DOC("body_font_bytes()", "The whole font file of the regular body face.")},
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
     IW_DOC("gaussian_kde(samples, grid, bandwidth)", "Gaussian kernel density of samples at each grid point.")},
    {"hexbin", IW_FASTCALL(py_kernels_hexbin), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("hexbin(xs, ys, gridsize, xlo, xhi, ylo, yhi)",
            "Counts on two hexagon-centre lattices as a list of (x, y, count) tuples.")},
    {"colormap_table", IW_FASTCALL(py_color_colormap_table), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("colormap_table(name)",
            "The named colormap as a list of 256 (r, g, b) tuples, or None; a '_r' suffix reverses it.")},
    {"colormap_table_from_stops", IW_FASTCALL(py_color_colormap_table_from_stops), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("colormap_table_from_stops(stops, space)",
            "A 256-entry table interpolated between (position, (r, g, b)) stops in the named colour space.")},
    {"categorical_palette", IW_FASTCALL(py_color_categorical_palette), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("categorical_palette(name)", "The named categorical palette as a list of (r, g, b) tuples, or None.")},
    {"list_colormaps", IW_FASTCALL(py_color_list_colormaps), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("list_colormaps(category=None)", "Names of the built-in colormaps, optionally of one category.")},
    {"list_palettes", py_color_list_palettes, METH_NOARGS,
     IW_DOC("list_palettes()", "Names of the built-in categorical palettes.")},
    {"colormap_rgba_lut", IW_FASTCALL(py_color_colormap_rgba_lut), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("colormap_rgba_lut(table, alpha)",
            "A 1024-byte RGBA lookup table from a 256-entry colormap table and one alpha.")},
    {"srgb_to_oklab", IW_FASTCALL(py_color_srgb_to_oklab), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("srgb_to_oklab(rgb)", "Oklab (L, a, b) of an sRGB byte triple.")},
    {"oklab_to_srgb", IW_FASTCALL(py_color_oklab_to_srgb), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("oklab_to_srgb(lab)", "sRGB bytes of an Oklab colour, clipped per channel.")},
    {"srgb_to_oklch", IW_FASTCALL(py_color_srgb_to_oklch), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("srgb_to_oklch(rgb)", "Oklch (L, chroma, hue in degrees) of an sRGB byte triple.")},
    {"oklch_to_srgb", IW_FASTCALL(py_color_oklch_to_srgb), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("oklch_to_srgb(lch)", "sRGB bytes of an Oklch colour, clipped per channel.")},
    {"srgb_to_lab", IW_FASTCALL(py_color_srgb_to_lab), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("srgb_to_lab(rgb)", "CIELAB (L*, a*, b*) under D65 of an sRGB byte triple.")},
    {"lab_to_srgb", IW_FASTCALL(py_color_lab_to_srgb), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("lab_to_srgb(lab)", "sRGB bytes of a CIELAB colour, clipped per channel.")},
    {"srgb_to_xyz", IW_FASTCALL(py_color_srgb_to_xyz), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("srgb_to_xyz(rgb)", "CIE XYZ (D65, Y of white 1) of an sRGB byte triple.")},
    {"xyz_to_srgb", IW_FASTCALL(py_color_xyz_to_srgb), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("xyz_to_srgb(xyz)", "sRGB bytes of a CIE XYZ colour, clipped per channel.")},
    {"srgb_to_linear", IW_FASTCALL(py_color_srgb_to_linear), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("srgb_to_linear(rgb)", "Linear-light sRGB floats of an sRGB byte triple.")},
    {"linear_to_srgb", IW_FASTCALL(py_color_linear_to_srgb), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("linear_to_srgb(rgb)", "sRGB bytes of linear-light floats, clipped per channel.")},
    {"srgb_to_cam16ucs", IW_FASTCALL(py_color_srgb_to_cam16ucs), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("srgb_to_cam16ucs(rgb)", "CAM16-UCS (J', M', hue in degrees) of an sRGB byte triple.")},
    {"cam16ucs_to_srgb", IW_FASTCALL(py_color_cam16ucs_to_srgb), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("cam16ucs_to_srgb(ucs)", "sRGB bytes of a CAM16-UCS colour, clipped per channel.")},
    {"cam16ucs_distance", IW_FASTCALL(py_color_cam16ucs_distance), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("cam16ucs_distance(a, b)", "CAM16-UCS colour difference between two sRGB byte triples.")},
    {"simulate_cvd", IW_FASTCALL(py_color_simulate_cvd), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("simulate_cvd(rgb, kind)", "An sRGB colour as seen with protanopia, deuteranopia or tritanopia.")},
    {"cvd_safety_ratio", IW_FASTCALL(py_color_cvd_safety_ratio), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("cvd_safety_ratio(table, kind)",
            "How well a colormap table keeps its colours apart under a deficiency, from 0 to 1.")},
    {"perceptual_uniformity", IW_FASTCALL(py_color_perceptual_uniformity), METH_FASTCALL | METH_KEYWORDS,
     IW_DOC("perceptual_uniformity(table)",
            "Coefficient of variation of a table's perceptual steps; 0 means even steps.")},
    {nullptr, nullptr, 0, nullptr},
};

// The warning level that names the line importing the module: one more than
// the import machinery's own frames, whose number depends on the Python
// version and on how the import was started.
int importer_stack_level() {
  // Stack level 1 names the topmost Python frame, the one PyEval_GetFrame returns; each bootstrap
  // frame skipped below adds one. For example, with three import-machinery frames on top of the
  // importing module's frame, the result is 4.
  int level = 1;
  // PyEval_GetFrame hands out a borrowed frame, so borrow takes a reference of our own. With no
  // Python frame running it is null, the loop is skipped and the level stays 1.
  PyRef frame = PyRef::borrow(reinterpret_cast<PyObject*>(PyEval_GetFrame()));
  while (frame) {
    auto* f = reinterpret_cast<PyFrameObject*>(frame.get());
    // PyFrame_GetCode returns a new reference, so PyRef takes it over without adding one; holding
    // the code keeps co_filename alive while its UTF-8 text is read.
    PyRef code(reinterpret_cast<PyObject*>(PyFrame_GetCode(f)));
    // The UTF-8 buffer belongs to the filename string and is only read before the code object is
    // released at the end of this pass.
    const char* file = PyUnicode_AsUTF8(reinterpret_cast<PyCodeObject*>(code.get())->co_filename);
    // A null result leaves a Python error set; throwing carries it out through the guarded call in
    // module_exec, which then fails the import.
    if (!file) throw PythonErrorAlreadySet{};
    // A frame counts as import machinery only if its file name holds both "importlib" and
    // "_bootstrap", which matches both "importlib._bootstrap" and "importlib._bootstrap_external".
    // The first frame failing either test is the importer, and the loop stops there.
    if (!std::strstr(file, "importlib") || !std::strstr(file, "_bootstrap")) break;
    ++level;
    // PyFrame_GetBack returns a new reference, or null at the outermost frame. Assigning it
    // releases the frame just inspected, and f is taken afresh from the new frame at the top of
    // the next pass.
    frame = PyRef(reinterpret_cast<PyObject*>(PyFrame_GetBack(f)));
  }
  // If the walk ran off the end of the stack, every frame was machinery and the level counts them
  // all.
  return level;
}

// Run by the Py_mod_exec slot on each module object made from kModule. By the slot protocol it
// returns 0 on success, or -1 with a Python error set.
int module_exec(PyObject* module) {
  // The functions below need a real module object; rejecting anything else early gives a plain
  // TypeError instead of a failure further in.
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "_inkweave_core must be executed on a module object");
    return -1;
  }
  // Pairs each attribute name with the factory that yields its type object; a null result is
  // treated as failure with the error already set.
  struct Class {
    const char* name;
    PyObject* (*make)();
  };
  // Classes are added in this order. If one fails, the ones added before it stay on the module
  // object and the import fails.
  const Class classes[] = {
      {"Scene", scene_type}, {"Rect", rect_type}, {"AxesLayout", axes_layout_type}, {"Layout", layout_type}};
  for (const Class& c : classes) {
    // PyModule_AddObjectRef takes a reference of its own and leaves the caller's untouched, so the
    // pointer returned here is not released.
    PyObject* type = c.make();
    if (!type || PyModule_AddObjectRef(module, c.name, type) < 0) return -1;
  }
  // Walks kFunctions up to its null sentinel, binding each entry to this module as self, in table
  // order; a failure part-way leaves the earlier ones added.
  if (PyModule_AddFunctions(module, kFunctions) < 0) return -1;
  // Read here, where a warning reaches the user, rather than at the first
  // export deep inside a worker.
  const PyObject* done = guarded([]() -> PyObject* {
    // Computed once, before any warning runs: every notice points at the same importing line.
    const int level = importer_stack_level();
    // Each notice becomes one RuntimeWarning attributed to the line that imported the module.
    for (const std::string& notice : env::take_notices())
      if (PyErr_WarnEx(PyExc_RuntimeWarning, notice.c_str(), level) < 0) throw PythonErrorAlreadySet{};
    return Py_None;  // borrowed: only compared with null
  });
  // Classes and functions are already on the module even when a warning fails, but returning -1
  // makes the import itself fail.
  return done ? 0 : -1;
}

// Py_mod_exec runs module_exec after the interpreter creates the module object. Py_mod_gil
// declares that the module does not need the global lock on free-threaded builds; the ifdef keeps
// headers that lack the macro compiling. The zero entry ends the list.
PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

// Multi-phase definition: empty docstring, m_size 0 so there is no per-module state, no method
// table because functions are added in module_exec, the slots above, and no traverse, clear or
// free hooks.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_inkweave_core", "", 0, nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace inkweave::py

// The suffix after PyInit_ must equal the module name "_inkweave_core" for the import system to
// find this entry. PyModuleDef_Init returns the definition itself; Python then creates the module
// and runs the slots.
PyMODINIT_FUNC PyInit__inkweave_core(void) { return PyModuleDef_Init(&inkweave::py::kModule); }
