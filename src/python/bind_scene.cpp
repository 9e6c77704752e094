// The Scene class: constructor, drawing calls of the scene model and the PNG export.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "python/args.h"
#include "python/bindings.h"
#include "python/gil.h"
#include "python/scene_object.h"
#include "raster/render.h"
#include "scene/scene.h"

namespace inkweave::py {
namespace {

using scene::Color;
using scene::Point;

// Copies the four channels into a Color in the same order they arrive.
Color to_color(const std::array<std::uint8_t, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

// Casts without any type check. In this file it is used only on Scene instances.
SceneObject* self_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

// tp_new receives a tuple and a dict, so this uses the tuple/dict form of Args rather than the
// fastcall form. width and height are both required.
PyObject* scene_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene()", {"width", "height"}, 2};
    Args a(sig, args, kwargs);
    const double width = a.get<double>(0);
    const double height = a.get<double>(1);
    // The core scene is made first and held by a unique_ptr. If tp_alloc fails or anything throws,
    // the unique_ptr deletes it, so no half-built object ever holds it.
    auto core = std::make_unique<scene::Scene>(width, height);
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) throw PythonErrorAlreadySet{};
    auto* s = self_of(obj);
    // Ownership moves to the Python object only after allocation has succeeded. From then on,
    // scene_dealloc is responsible for deleting it.
    s->scene = core.release();
    // tp_alloc hands back raw memory and runs no C++ constructors. Placement new constructs the
    // borrow counter in that memory, starting at 0.
    new (&s->borrow) std::atomic<std::int64_t>(0);
    return obj;
  });
}

// Frees the core scene and then the object. Finally it drops the reference to the heap type that
// each instance of a type made by PyType_FromSpec holds.
void scene_dealloc(PyObject* obj) {
  auto* s = self_of(obj);
  delete s->scene;  // frees deep trees without recursion
  s->scene = nullptr;
  // The type is read before tp_free, since obj must not be touched once it has been freed.
  PyTypeObject* type = Py_TYPE(obj);
  type->tp_free(obj);
  Py_DECREF(type);
}

// Builds one PathNode from the points and options, and appends it to the scene.
PyObject* scene_add_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{
        "Scene.add_path()",
        {"points", "stroke_color", "stroke_width", "fill_color", "close", "dash", "cap", "join", "fill_rule"},
        1};
    Args a(sig, args, nargs, kwnames);
    // The points are stored interleaved as x, y pairs. For example, xy = {0, 0, 10, 5} gives the
    // points (0, 0) and (10, 5).
    const PointList points = a.get<PointList>(0);
    const auto stroke_color = a.get_opt<std::array<std::uint8_t, 4>>(1);
    const double stroke_width = a.get_or<double>(2, 1.0);
    const auto fill_color = a.get_opt<std::array<std::uint8_t, 4>>(3);
    const bool close = a.get_or<bool>(4, false);
    // dash is not const so that it can be moved into the stroke below.
    auto dash = a.get_opt<std::vector<float>>(5);
    const std::string cap = a.get_or<std::string>(6, "butt");
    const std::string join = a.get_or<std::string>(7, "round");
    const std::string fill_rule = a.get_or<std::string>(8, "nonzero");

    std::vector<Point> pts;
    pts.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) pts.push_back({points.xy[2 * i], points.xy[2 * i + 1]});
    scene::PathNode node;
    node.path = scene::polyline_path(pts, close);
    // The fill rule is parsed and stored even when no fill colour is given.
    node.fill_rule = scene::parse_fill_rule(fill_rule);
    if (fill_color) node.fill = to_color(*fill_color);
    // The width, cap, join and dash only take effect when stroke_color is given. A path with
    // neither colour is still appended.
    if (stroke_color) {
      scene::Stroke st;
      st.width = stroke_width;
      st.color = to_color(*stroke_color);
      st.cap = scene::parse_cap(cap);
      st.join = scene::parse_join(join);
      // Dash lists shorter than two entries are ignored. For example, [4] leaves the stroke's dash
      // untouched, while [4, 2] is used.
      if (dash && dash->size() >= 2) st.dash = std::move(*dash);
      node.stroke = std::move(st);
    }
    // All parsing and node building happen before this point, so the exclusive borrow is held only
    // for the push.
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}

// Reads the pixels, their pixel size and the target rectangle (x, y, w, h), which together make up
// the 7 required parameters. The flips default to false.
PyObject* scene_add_image(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{
        "Scene.add_image()", {"rgba", "width", "height", "x", "y", "w", "h", "flip_x", "flip_y"}, 7};
    Args a(sig, args, nargs, kwnames);
    scene::AddImageArgs in;
    in.rgba = a.get<ByteArray>(0).bytes;
    in.width = a.get<std::uint32_t>(1);
    in.height = a.get<std::uint32_t>(2);
    in.x = a.get<double>(3);
    in.y = a.get<double>(4);
    in.w = a.get<double>(5);
    in.h = a.get<double>(6);
    in.flip_x = a.get_or<bool>(7, false);
    in.flip_y = a.get_or<bool>(8, false);
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(scene::make_image_node(std::move(in)));
    Py_RETURN_NONE;
  });
}

// The six affine coefficients are required. The clip, the opacity and the circle clip are
// optional, and opacity defaults to 1.0.
PyObject* scene_begin_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{
        "Scene.begin_group()", {"a", "b", "c", "d", "e", "f", "clip", "opacity", "clip_circle"}, 6};
    Args a(sig, args, nargs, kwnames);
    scene::Transform t;
    t.a = a.get<double>(0);
    t.b = a.get<double>(1);
    t.c = a.get<double>(2);
    t.d = a.get<double>(3);
    t.e = a.get<double>(4);
    t.f = a.get<double>(5);
    const auto clip = a.get_opt<std::array<double, 4>>(6);
    const float opacity = a.get_or<float>(7, 1.0f);
    const auto circle = a.get_opt<std::array<double, 3>>(8);
    std::optional<scene::ClipPath> clip_path;
    // clip_circle wins when both clip and clip_circle are given. Either clip uses the non-zero
    // fill rule.
    if (circle)
      clip_path =
          scene::ClipPath{scene::circle_path((*circle)[0], (*circle)[1], (*circle)[2]), scene::FillRule::NonZero};
    else if (clip)
      clip_path =
          scene::ClipPath{scene::rect_path((*clip)[0], (*clip)[1], (*clip)[2], (*clip)[3]), scene::FillRule::NonZero};
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().begin_group(t, std::move(clip_path), opacity);
    Py_RETURN_NONE;
  });
}

// This is a METH_NOARGS method, so its second parameter is never read.
PyObject* scene_end_group(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().end_group();
    Py_RETURN_NONE;
  });
}

// Both parameters are optional, so the required count is 0. dpi defaults to 200.0 and transparent
// to false.
PyObject* scene_to_png(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.to_png()", {"dpi", "transparent"}, 0};
    Args a(sig, args, nargs, kwnames);
    const double dpi = a.get_or<double>(0, 200.0);
    const bool transparent = a.get_or<bool>(1, false);
    // The shared borrow lasts through the whole render, which runs with the GIL released.
    SharedBorrow borrow(self_of(self));
    std::vector<std::uint8_t> png = without_gil([&] { return raster::scene_to_png(borrow.scene(), dpi, transparent); });
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(png.data()), static_cast<Py_ssize_t>(png.size()));
  });
}

// Builds one PyMethodDef. Casting through void (*)(void) lets fastcall and no-argument functions
// with different signatures be stored as a PyCFunction. The "sig\n--\n\n" prefix follows CPython's
// docstring form for __text_signature__, so inspect.signature can read the parameters.
#define IW_METHOD(name, fn, flags, sig, doc) \
  { name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn)), flags, sig "\n--\n\n" doc }

// The published method order; later drawing and export calls slot in where
// their names stand.
PyMethodDef kSceneMethods[] = {
    IW_METHOD("add_path", scene_add_path, METH_FASTCALL | METH_KEYWORDS,
              "add_path($self, points, stroke_color=None, stroke_width=1.0, fill_color=None, close=False, "
              "dash=None, cap=\"butt\", join=\"round\", fill_rule=\"nonzero\")",
              "Append a polyline path through the (x, y) points, optionally filled and/or stroked."),
    IW_METHOD("add_band_xform", py_fastpath_add_band_xform, METH_FASTCALL | METH_KEYWORDS,
              "add_band_xform($self, seq, lo, hi, ax, bx, ay, by, fill_color, swap_axes=False, "
              "x_scale=\"linear\", y_scale=\"linear\")",
              "Append the filled band between lo and hi over seq, mapped from data to scene units."),
    IW_METHOD("add_line_xform", py_fastpath_add_line_xform, METH_FASTCALL | METH_KEYWORDS,
              "add_line_xform($self, xs, ys, ax, bx, ay, by, stroke_color, stroke_width=1.0, dash=None, "
              "cap=\"round\", join=\"round\", simplify=True, simplify_threshold=0.1, x_scale=\"linear\", "
              "y_scale=\"linear\")",
              "Append a stroked line through the data points, broken at missing points and optionally thinned."),
    IW_METHOD("add_markers_xform", py_fastpath_add_markers_xform, METH_FASTCALL | METH_KEYWORDS,
              "add_markers_xform($self, xs, ys, ax, bx, ay, by, marker, diameter, fill_color, edge_color=None, "
              "edge_width=1.0, x_scale=\"linear\", y_scale=\"linear\")",
              "Append one marker of one colour at each data point."),
    IW_METHOD("add_markers_xform_colored", py_fastpath_add_markers_xform_colored, METH_FASTCALL | METH_KEYWORDS,
              "add_markers_xform_colored($self, xs, ys, ax, bx, ay, by, marker, diameter, colors, "
              "edge_color=None, edge_width=1.0, x_scale=\"linear\", y_scale=\"linear\")",
              "Append one marker at each data point, each in its own colour."),
    IW_METHOD("add_colormapped_image", py_fastpath_add_colormapped_image, METH_FASTCALL | METH_KEYWORDS,
              "add_colormapped_image($self, values, width, height, vmin, vmax, lut, origin_upper, x, y, w, h, "
              "norm=\"linear\", flip_x=False)",
              "Append a field of values coloured through a norm and a lookup table, drawn into (x, y, w, h)."),
    IW_METHOD("add_text", scene_add_text, METH_FASTCALL | METH_KEYWORDS,
              "add_text($self, x, y, text, size, color=..., font=\"body\")",
              "Append text shaped with the selected face (and fallback faces) with its baseline origin at (x, y)."),
    IW_METHOD("add_math", scene_add_math, METH_FASTCALL | METH_KEYWORDS,
              "add_math($self, x, y, text, size, color=..., font=\"body\")",
              "Append text with TeX-like math between dollar signs, left end of the baseline at (x, y)."),
    IW_METHOD("measure_math", scene_measure_math, METH_FASTCALL | METH_KEYWORDS,
              "measure_math($self, text, size, font=\"body\")",
              "(width, ascent, depth) in points of text with math between dollar signs, as add_math sets it."),
    IW_METHOD("missing_glyphs", scene_missing_glyphs, METH_FASTCALL | METH_KEYWORDS,
              "missing_glyphs($self, text, font=\"body\")",
              "Characters of text that neither the selected face nor any fallback face can draw."),
    IW_METHOD("math_unknown_commands", scene_math_unknown_commands, METH_FASTCALL | METH_KEYWORDS,
              "math_unknown_commands($self, text, size, font=\"body\")",
              "Names (without the backslash) of the math commands in text that are not implemented, in order."),
    IW_METHOD("add_image", scene_add_image, METH_FASTCALL | METH_KEYWORDS,
              "add_image($self, rgba, width, height, x, y, w, h, flip_x=False, flip_y=False)",
              "Append a straight-alpha RGBA8 image drawn into the rectangle (x, y, w, h)."),
    IW_METHOD("begin_group", scene_begin_group, METH_FASTCALL | METH_KEYWORDS,
              "begin_group($self, a, b, c, d, e, f, clip=None, opacity=1.0, clip_circle=None)",
              "Open a group with the transform (a, b, c, d, e, f), an optional clip and an opacity."),
    IW_METHOD("end_group", scene_end_group, METH_NOARGS, "end_group($self)",
              "Close the innermost open group; does nothing when none is open."),
    IW_METHOD("measure_text", scene_measure_text, METH_FASTCALL | METH_KEYWORDS,
              "measure_text($self, text, size, font=\"body\")",
              "Total advance of text shaped with the selected face alone, in points."),
    IW_METHOD("font_vmetrics", scene_font_vmetrics, METH_FASTCALL | METH_KEYWORDS,
              "font_vmetrics($self, size, font=\"body\")",
              "(ascent, descent, line gap) of the selected face at size, in points, y down."),
    IW_METHOD("text_decorations", scene_text_decorations, METH_FASTCALL | METH_KEYWORDS,
              "text_decorations($self, size, font=\"body\")",
              "(underline offset, underline thickness, strikeout offset, strikeout thickness) in points, y down."),
    IW_METHOD("to_pdf", scene_to_pdf, METH_FASTCALL | METH_KEYWORDS,
              "to_pdf($self, tagged=False, title=None, alt=None, dpi=...)",
              "Write the scene as a one-page PDF with embedded subset fonts; tagged=True adds a Figure "
              "structure element with alt text (default dpi 200.0)."),
    IW_METHOD("to_svg", scene_to_svg, METH_FASTCALL | METH_KEYWORDS, "to_svg($self, dpi=...)",
              "Write the scene as an SVG document with embedded fonts; rasters follow dpi (default 200.0)."),
    IW_METHOD("to_png", scene_to_png, METH_FASTCALL | METH_KEYWORDS, "to_png($self, dpi=200.0, transparent=False)",
              "Render the scene and return it as PNG bytes."),
    {nullptr, nullptr, 0, nullptr},
};

// The type has its own tp_new and tp_dealloc, the method table and the docstring, which uses the
// same signature prefix. The {0, nullptr} entry ends the list.
PyType_Slot kSceneSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(scene_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(scene_dealloc)},
    {Py_tp_methods, kSceneMethods},
    {Py_tp_doc, const_cast<char*>("Scene(width, height)\n--\n\n"
                                  "A retained scene of drawing operations on a page of width x height points.")},
    {0, nullptr},
};

// The basic size is sizeof(SceneObject). The flags omit Py_TPFLAGS_BASETYPE, so Python code cannot
// subclass Scene.
PyType_Spec kSceneSpec = {"_inkweave_core.Scene", sizeof(SceneObject), 0, Py_TPFLAGS_DEFAULT, kSceneSlots};

}  // namespace

// Creates the heap type on the first call and returns the same pointer on every later call. If
// PyType_FromSpec fails, it returns null, and because call_once has already completed, it is not
// retried.
PyObject* scene_type() {
  static PyObject* type = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { type = PyType_FromSpec(&kSceneSpec); });
  return type;
}

// Returns false when the type could not be created. PyObject_TypeCheck also accepts instances of
// subtypes.
bool is_scene(PyObject* o) {
  PyObject* t = scene_type();
  return t && PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(t));
}

}  // namespace inkweave::py
