// The Scene class: constructor, drawing calls of the scene model and the PNG export.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "python/args.h"
#include "python/bindings.h"
#include "python/gil.h"
#include "python/results.h"
#include "python/scene_object.h"
#include "raster/render.h"
#include "scene/scene.h"

namespace inkweave::py {
namespace {

using scene::Color;
using scene::Point;

Color to_color(const std::array<std::uint8_t, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

SceneObject* self_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

constexpr auto kSceneNew = constructor("Scene", {{"width"}, {"height"}},
                                       "A retained scene of drawing operations on a page of width x height points.");

PyObject* scene_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kSceneNew> a(args, kwargs);
    const double width = a.get<double>("width");
    const double height = a.get<double>("height");
    auto core = std::make_unique<scene::Scene>(width, height);
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) throw PythonErrorAlreadySet{};
    auto* s = self_of(obj);
    s->scene = core.release();
    new (&s->borrow) std::atomic<std::int64_t>(0);
    return obj;
  });
}

void scene_dealloc(PyObject* obj) {
  auto* s = self_of(obj);
  delete s->scene;  // frees deep trees without recursion
  s->scene = nullptr;
  PyTypeObject* type = Py_TYPE(obj);
  type->tp_free(obj);
  Py_DECREF(type);
}

constexpr auto kAddPath = method("Scene", "add_path",
                                 {{"points"},
                                  {"stroke_color", "None"},
                                  {"stroke_width", "1.0"},
                                  {"fill_color", "None"},
                                  {"close", "False"},
                                  {"dash", "None"},
                                  {"cap", "\"butt\""},
                                  {"join", "\"round\""},
                                  {"fill_rule", "\"nonzero\""}},
                                 "Append a polyline path through the (x, y) points, optionally filled and/or stroked.");

PyObject* scene_add_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kAddPath> a(args, nargs, kwnames);
    const PointList points = a.get<PointList>("points");
    const auto stroke_color = a.get<std::optional<std::array<std::uint8_t, 4>>>("stroke_color");
    const double stroke_width = a.get<double>("stroke_width");
    const auto fill_color = a.get<std::optional<std::array<std::uint8_t, 4>>>("fill_color");
    const bool close = a.get<bool>("close");
    auto dash = a.get<std::optional<std::vector<float>>>("dash");
    const std::string cap = a.get<std::string>("cap");
    const std::string join = a.get<std::string>("join");
    const std::string fill_rule = a.get<std::string>("fill_rule");

    std::vector<Point> pts;
    pts.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) pts.push_back({points.xy[2 * i], points.xy[2 * i + 1]});
    scene::PathNode node;
    node.path = scene::polyline_path(pts, close);
    node.fill_rule = scene::parse_fill_rule(fill_rule);
    if (fill_color) node.fill = to_color(*fill_color);
    if (stroke_color) {
      scene::Stroke st;
      st.width = stroke_width;
      st.color = to_color(*stroke_color);
      st.cap = scene::parse_cap(cap);
      st.join = scene::parse_join(join);
      if (dash && dash->size() >= 2) st.dash = std::move(*dash);
      node.stroke = std::move(st);
    }
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}
constinit const Def kSceneAddPathDef = make_def<kAddPath>(scene_add_path);

constexpr auto kAddImage =
    method("Scene", "add_image",
           {{"rgba"}, {"width"}, {"height"}, {"x"}, {"y"}, {"w"}, {"h"}, {"flip_x", "False"}, {"flip_y", "False"}},
           "Append a straight-alpha RGBA8 image drawn into the rectangle (x, y, w, h).");

PyObject* scene_add_image(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kAddImage> a(args, nargs, kwnames);
    scene::AddImageArgs in;
    in.rgba = a.get<ByteArray>("rgba").bytes;
    in.width = a.get<std::uint32_t>("width");
    in.height = a.get<std::uint32_t>("height");
    in.x = a.get<double>("x");
    in.y = a.get<double>("y");
    in.w = a.get<double>("w");
    in.h = a.get<double>("h");
    in.flip_x = a.get<bool>("flip_x");
    in.flip_y = a.get<bool>("flip_y");
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(scene::make_image_node(std::move(in)));
    Py_RETURN_NONE;
  });
}
constinit const Def kSceneAddImageDef = make_def<kAddImage>(scene_add_image);

constexpr auto kBeginGroup =
    method("Scene", "begin_group",
           {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"clip", "None"}, {"opacity", "1.0"}, {"clip_circle", "None"}},
           "Open a group with the transform (a, b, c, d, e, f), an optional clip and an opacity.");

PyObject* scene_begin_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kBeginGroup> a(args, nargs, kwnames);
    scene::Transform t;
    t.a = a.get<double>("a");
    t.b = a.get<double>("b");
    t.c = a.get<double>("c");
    t.d = a.get<double>("d");
    t.e = a.get<double>("e");
    t.f = a.get<double>("f");
    const auto clip = a.get<std::optional<std::array<double, 4>>>("clip");
    const float opacity = a.get<float>("opacity");
    const auto circle = a.get<std::optional<std::array<double, 3>>>("clip_circle");
    std::optional<scene::ClipPath> clip_path;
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
constinit const Def kSceneBeginGroupDef = make_def<kBeginGroup>(scene_begin_group);

constexpr auto kEndGroup =
    method("Scene", "end_group", "Close the innermost open group; does nothing when none is open.");

PyObject* scene_end_group(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().end_group();
    Py_RETURN_NONE;
  });
}
constinit const Def kSceneEndGroupDef = make_def<kEndGroup>(scene_end_group);

constexpr auto kToPng = method("Scene", "to_png", {{"dpi", "200.0"}, {"transparent", "False"}},
                               "Render the scene and return it as PNG bytes.");

PyObject* scene_to_png(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kToPng> a(args, nargs, kwnames);
    const double dpi = a.get<double>("dpi");
    const bool transparent = a.get<bool>("transparent");
    SharedBorrow borrow(self_of(self));
    std::vector<std::uint8_t> png = without_gil([&] { return raster::scene_to_png(borrow.scene(), dpi, transparent); });
    return result(Bytes{png});
  });
}
constinit const Def kSceneToPngDef = make_def<kToPng>(scene_to_png);

// The published method order.
const Def* const kSceneMethods[] = {
    &kSceneAddPathDef,
    &kSceneAddBandXformDef,
    &kSceneAddLineXformDef,
    &kSceneAddMarkersXformDef,
    &kSceneAddMarkersXformColoredDef,
    &kSceneAddColormappedImageDef,
    &kSceneAddTextDef,
    &kSceneAddMathDef,
    &kSceneMeasureMathDef,
    &kSceneMissingGlyphsDef,
    &kSceneMathUnknownCommandsDef,
    &kSceneAddImageDef,
    &kSceneBeginGroupDef,
    &kSceneEndGroupDef,
    &kSceneMeasureTextDef,
    &kSceneFontVmetricsDef,
    &kSceneTextDecorationsDef,
    &kSceneToPdfDef,
    &kSceneToSvgDef,
    &kSceneToPngDef,
};

PyType_Slot kSceneSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(scene_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(scene_dealloc)},
    {Py_tp_methods, nullptr},  // filled in once, below
    {Py_tp_doc, const_cast<char*>(docstring<kSceneNew>())},
    {0, nullptr},
};

PyType_Spec kSceneSpec = {"_inkweave_core.Scene", sizeof(SceneObject), 0, Py_TPFLAGS_DEFAULT, kSceneSlots};

}  // namespace

PyObject* scene_type() {
  static PyObject* type = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    for (PyType_Slot& slot : kSceneSlots)
      if (slot.slot == Py_tp_methods) slot.pfunc = method_table(kSceneMethods);
    type = PyType_FromSpec(&kSceneSpec);
  });
  return type;
}

bool is_scene(PyObject* o) {
  PyObject* t = scene_type();
  return t && PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(t));
}

}  // namespace inkweave::py
