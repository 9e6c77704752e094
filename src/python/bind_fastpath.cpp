// Data-space fast paths: the Scene methods that take raw data arrays, and
// map_colors. The Scene methods keep the interpreter lock from conversion to
// return, so they read float64 arrays in place (a copy of a million-point
// line costs more than mapping it); every argument is converted before the
// scene is borrowed, so a failed conversion leaves the scene untouched.
// map_colors works without the lock and takes a private copy.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fastpath/color_mapping.h"
#include "fastpath/draw.h"
#include "python/args.h"
#include "python/bindings.h"
#include "python/gil.h"
#include "python/results.h"
#include "python/scene_object.h"

namespace inkweave::py {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

scene::Color to_color(const Rgba& c) { return {c[0], c[1], c[2], c[3]}; }

SceneObject* self_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

// The four affine coefficients, which every fast path names alike.
template <class A>
fastpath::AxisMap coefficients(const A& a) {
  fastpath::AxisMap m;
  m.ax = a.template get<double>("ax");
  m.bx = a.template get<double>("bx");
  m.ay = a.template get<double>("ay");
  m.by = a.template get<double>("by");
  return m;
}

// The scale names, the last two parameters of every fast path.
template <class A>
void scales(const A& a, fastpath::AxisMap& m) {
  m.fx = fastpath::ScaleFn::parse(a.template get<std::string>("x_scale"));
  m.fy = fastpath::ScaleFn::parse(a.template get<std::string>("y_scale"));
}

}  // namespace

constexpr auto kAddBandXform =
    method("Scene", "add_band_xform",
           {{"seq"},
            {"lo"},
            {"hi"},
            {"ax"},
            {"bx"},
            {"ay"},
            {"by"},
            {"fill_color"},
            {"swap_axes", "False"},
            {"x_scale", "\"linear\""},
            {"y_scale", "\"linear\""}},
           "Append the filled band between lo and hi over seq, mapped from data to scene units.");

PyObject* py_fastpath_add_band_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kAddBandXform> a(args, nargs, kwnames);
    const F64View seq = a.get<F64View>("seq");
    const F64View lo = a.get<F64View>("lo");
    const F64View hi = a.get<F64View>("hi");
    fastpath::AxisMap map = coefficients(a);
    const scene::Color fill = to_color(a.get<Rgba>("fill_color"));
    const bool swap_axes = a.get<bool>("swap_axes");
    scales(a, map);
    auto node = fastpath::band_node(seq.span(), lo.span(), hi.span(), map, fill, swap_axes);
    ExclusiveBorrow borrow(self_of(self));
    if (node) borrow.scene().push(std::move(*node));
    Py_RETURN_NONE;
  });
}
constinit const Def kSceneAddBandXformDef = make_def<kAddBandXform>(py_fastpath_add_band_xform);

constexpr auto kAddLineXform =
    method("Scene", "add_line_xform",
           {{"xs"},
            {"ys"},
            {"ax"},
            {"bx"},
            {"ay"},
            {"by"},
            {"stroke_color"},
            {"stroke_width", "1.0"},
            {"dash", "None"},
            {"cap", "\"round\""},
            {"join", "\"round\""},
            {"simplify", "True"},
            {"simplify_threshold", "0.1"},
            {"x_scale", "\"linear\""},
            {"y_scale", "\"linear\""}},
           "Append a stroked line through the data points, broken at missing points and optionally thinned.");

PyObject* py_fastpath_add_line_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kAddLineXform> a(args, nargs, kwnames);
    const F64View xs = a.get<F64View>("xs");
    const F64View ys = a.get<F64View>("ys");
    fastpath::AxisMap map = coefficients(a);
    scene::Stroke stroke;
    stroke.color = to_color(a.get<Rgba>("stroke_color"));
    stroke.width = a.get<double>("stroke_width");
    auto dash = a.get<std::optional<std::vector<float>>>("dash");
    if (dash && dash->size() >= 2) stroke.dash = std::move(*dash);
    stroke.cap = scene::parse_cap(a.get<std::string>("cap"));
    stroke.join = scene::parse_join(a.get<std::string>("join"));
    const bool simplify = a.get<bool>("simplify");
    const double tau = a.get<double>("simplify_threshold");
    scales(a, map);
    scene::PathNode node = fastpath::line_node(xs.span(), ys.span(), map, std::move(stroke), simplify, tau);
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}
constinit const Def kSceneAddLineXformDef = make_def<kAddLineXform>(py_fastpath_add_line_xform);

namespace {

// What the two markers calls share: positions, axis map and marker shape
// (xs to diameter), then the edge and the scales, read around the colour
// argument so that conversion errors still come in parameter order.
struct MarkerArgs {
  F64View xs, ys;
  fastpath::AxisMap map;
  std::string marker;  // the style's name is a view of this
  fastpath::MarkerStyle style;
};

template <class A>
MarkerArgs marker_head(const A& a) {
  MarkerArgs m{a.template get<F64View>("xs"),
               a.template get<F64View>("ys"),
               coefficients(a),
               a.template get<std::string>("marker"),
               {}};
  m.style.diameter = a.template get<double>("diameter");
  return m;
}

template <class A>
void marker_tail(const A& a, MarkerArgs& m) {
  m.style.marker = m.marker;  // set here, once m has reached its final place
  if (const auto edge = a.template get<std::optional<Rgba>>("edge_color")) m.style.edge_color = to_color(*edge);
  m.style.edge_width = a.template get<double>("edge_width");
  scales(a, m.map);
}

}  // namespace

constexpr auto kAddMarkersXform = method("Scene", "add_markers_xform",
                                         {{"xs"},
                                          {"ys"},
                                          {"ax"},
                                          {"bx"},
                                          {"ay"},
                                          {"by"},
                                          {"marker"},
                                          {"diameter"},
                                          {"fill_color"},
                                          {"edge_color", "None"},
                                          {"edge_width", "1.0"},
                                          {"x_scale", "\"linear\""},
                                          {"y_scale", "\"linear\""}},
                                         "Append one marker of one colour at each data point.");

PyObject* py_fastpath_add_markers_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kAddMarkersXform> a(args, nargs, kwnames);
    MarkerArgs m = marker_head(a);
    const scene::Color fill = to_color(a.get<Rgba>("fill_color"));
    marker_tail(a, m);
    scene::MarkersNode node = fastpath::markers_node(m.xs.span(), m.ys.span(), m.map, m.style, fill);
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}
constinit const Def kSceneAddMarkersXformDef = make_def<kAddMarkersXform>(py_fastpath_add_markers_xform);

constexpr auto kAddMarkersXformColored = method("Scene", "add_markers_xform_colored",
                                                {{"xs"},
                                                 {"ys"},
                                                 {"ax"},
                                                 {"bx"},
                                                 {"ay"},
                                                 {"by"},
                                                 {"marker"},
                                                 {"diameter"},
                                                 {"colors"},
                                                 {"edge_color", "None"},
                                                 {"edge_width", "1.0"},
                                                 {"x_scale", "\"linear\""},
                                                 {"y_scale", "\"linear\""}},
                                                "Append one marker at each data point, each in its own colour.");

PyObject* py_fastpath_add_markers_xform_colored(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kAddMarkersXformColored> a(args, nargs, kwnames);
    MarkerArgs m = marker_head(a);
    const auto rgba = a.get<std::vector<Rgba>>("colors");
    std::vector<scene::Color> colors(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) colors[i] = to_color(rgba[i]);
    marker_tail(a, m);
    scene::MarkersNode node = fastpath::colored_markers_node(m.xs.span(), m.ys.span(), colors, m.map, m.style);
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}
constinit const Def kSceneAddMarkersXformColoredDef =
    make_def<kAddMarkersXformColored>(py_fastpath_add_markers_xform_colored);

constexpr auto kAddColormappedImage =
    method("Scene", "add_colormapped_image",
           {{"values"},
            {"width"},
            {"height"},
            {"vmin"},
            {"vmax"},
            {"lut"},
            {"origin_upper"},
            {"x"},
            {"y"},
            {"w"},
            {"h"},
            {"norm", "\"linear\""},
            {"flip_x", "False"}},
           "Append a field of values coloured through a norm and a lookup table, drawn into (x, y, w, h).");

PyObject* py_fastpath_add_colormapped_image(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kAddColormappedImage> a(args, nargs, kwnames);
    const F64View values = a.get<F64View>("values");
    fastpath::ColormappedImageArgs in;
    in.values = values.span();
    in.width = a.get<std::uint32_t>("width");
    in.height = a.get<std::uint32_t>("height");
    in.vmin = a.get<double>("vmin");
    in.vmax = a.get<double>("vmax");
    const ByteArray lut = a.get<ByteArray>("lut");
    in.lut = lut.bytes;
    in.origin_upper = a.get<bool>("origin_upper");
    in.x = a.get<double>("x");
    in.y = a.get<double>("y");
    in.w = a.get<double>("w");
    in.h = a.get<double>("h");
    const std::string norm = a.get<std::string>("norm");
    in.norm = norm;
    in.flip_x = a.get<bool>("flip_x");
    scene::ImageNode node = fastpath::colormapped_image(in);
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}
constinit const Def kSceneAddColormappedImageDef = make_def<kAddColormappedImage>(py_fastpath_add_colormapped_image);

constexpr auto kMapColors = module_function("map_colors", {{"values"}, {"lut"}, {"vmin"}, {"vmax"}, {"norm"}},
                                            "One (r, g, b, a) tuple per value through the norm and a 256-entry RGBA "
                                            "lookup table; values the norm cannot place give (0, 0, 0, 0).");

PyObject* py_fastpath_map_colors(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kMapColors> a(args, nargs, kwnames);
    const F64Data values = a.get<F64Data>("values");
    const ByteArray lut = a.get<ByteArray>("lut");
    const double vmin = a.get<double>("vmin");
    const double vmax = a.get<double>("vmax");
    const std::string norm = a.get<std::string>("norm");
    constexpr std::size_t kColors = fastpath::ColorMapper::kNoColor + 1;
    std::vector<std::uint16_t, UninitAllocator<std::uint16_t>> indices(values.size());
    const fastpath::IndexCounts counts = without_gil([&] {
      const fastpath::ColorMapper mapper(lut.bytes, norm, vmin, vmax);
      return fastpath::map_color_indices(values.span(), mapper, indices.data());
    });
    // At most 257 distinct colours: each tuple is built once and shared, which
    // makes the list several times cheaper than a fresh tuple per value.
    std::array<PyRef, kColors> tuples;
    std::array<PyObject*, kColors> table{};
    for (std::size_t k = 0; k < kColors; ++k) {
      if (counts[k] == 0) continue;
      const std::uint8_t none[4] = {0, 0, 0, 0};
      const std::uint8_t* c = k == fastpath::ColorMapper::kNoColor ? none : lut.bytes.data() + k * 4;
      tuples[k] = make_tuple(c[0], c[1], c[2], c[3]);
      table[k] = tuples[k].get();
    }
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(indices.size())));
    for (std::size_t i = 0; i < indices.size(); ++i)
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), table[indices[i]]);
    // The list's references to each tuple, added at once: one increment per
    // item would wait on the one before whenever neighbours share a colour.
    // The tuples are new and seen by no one else yet.
    for (std::size_t k = 0; k < kColors; ++k)
      if (counts[k] > 0) Py_SET_REFCNT(table[k], Py_REFCNT(table[k]) + static_cast<Py_ssize_t>(counts[k]));
    return list.release();
  });
}
constinit const Def kMapColorsDef = make_def<kMapColors>(py_fastpath_map_colors);

}  // namespace inkweave::py
