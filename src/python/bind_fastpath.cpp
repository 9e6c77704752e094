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
#include "python/scene_object.h"

namespace inkweave::py {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

scene::Color to_color(const Rgba& c) { return {c[0], c[1], c[2], c[3]}; }

SceneObject* self_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

// The four affine coefficients, from parameter `first` on.
fastpath::AxisMap coefficients(const Args& a, std::size_t first) {
  fastpath::AxisMap m;
  m.ax = a.get<double>(first);
  m.bx = a.get<double>(first + 1);
  m.ay = a.get<double>(first + 2);
  m.by = a.get<double>(first + 3);
  return m;
}

// The scale names, the last two parameters of every fast path.
void scales(const Args& a, std::size_t x_scale, fastpath::AxisMap& m) {
  m.fx = fastpath::ScaleFn::parse(a.get_or<std::string>(x_scale, "linear"));
  m.fy = fastpath::ScaleFn::parse(a.get_or<std::string>(x_scale + 1, "linear"));
}

}  // namespace

PyObject* py_fastpath_add_band_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{
        "Scene.add_band_xform()",
        {"seq", "lo", "hi", "ax", "bx", "ay", "by", "fill_color", "swap_axes", "x_scale", "y_scale"},
        8};
    Args a(sig, args, nargs, kwnames);
    const F64View seq = a.get<F64View>(0);
    const F64View lo = a.get<F64View>(1);
    const F64View hi = a.get<F64View>(2);
    fastpath::AxisMap map = coefficients(a, 3);
    const scene::Color fill = to_color(a.get<Rgba>(7));
    const bool swap_axes = a.get_or<bool>(8, false);
    scales(a, 9, map);
    auto node = fastpath::band_node(seq.span(), lo.span(), hi.span(), map, fill, swap_axes);
    ExclusiveBorrow borrow(self_of(self));
    if (node) borrow.scene().push(std::move(*node));
    Py_RETURN_NONE;
  });
}

PyObject* py_fastpath_add_line_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.add_line_xform()",
                                   {"xs", "ys", "ax", "bx", "ay", "by", "stroke_color", "stroke_width", "dash", "cap",
                                    "join", "simplify", "simplify_threshold", "x_scale", "y_scale"},
                                   7};
    Args a(sig, args, nargs, kwnames);
    const F64View xs = a.get<F64View>(0);
    const F64View ys = a.get<F64View>(1);
    fastpath::AxisMap map = coefficients(a, 2);
    scene::Stroke stroke;
    stroke.color = to_color(a.get<Rgba>(6));
    stroke.width = a.get_or<double>(7, 1.0);
    auto dash = a.get_opt<std::vector<float>>(8);
    if (dash && dash->size() >= 2) stroke.dash = std::move(*dash);
    stroke.cap = scene::parse_cap(a.get_or<std::string>(9, "round"));
    stroke.join = scene::parse_join(a.get_or<std::string>(10, "round"));
    const bool simplify = a.get_or<bool>(11, true);
    const double tau = a.get_or<double>(12, 0.1);
    scales(a, 13, map);
    scene::PathNode node = fastpath::line_node(xs.span(), ys.span(), map, std::move(stroke), simplify, tau);
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}

namespace {

// What the two markers calls share: positions, axis map and marker shape
// (arguments 0 to 7), then the edge and the scales (9 to 12), read around the
// colour argument so that conversion errors still come in parameter order.
struct MarkerArgs {
  F64View xs, ys;
  fastpath::AxisMap map;
  std::string marker;  // the style's name is a view of this
  fastpath::MarkerStyle style;
};

MarkerArgs marker_head(const Args& a) {
  MarkerArgs m{a.get<F64View>(0), a.get<F64View>(1), coefficients(a, 2), a.get<std::string>(6), {}};
  m.style.diameter = a.get<double>(7);
  return m;
}

void marker_tail(const Args& a, MarkerArgs& m) {
  m.style.marker = m.marker;  // set here, once m has reached its final place
  if (const auto edge = a.get_opt<Rgba>(9)) m.style.edge_color = to_color(*edge);
  m.style.edge_width = a.get_or<double>(10, 1.0);
  scales(a, 11, m.map);
}

}  // namespace

PyObject* py_fastpath_add_markers_xform(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.add_markers_xform()",
                                   {"xs", "ys", "ax", "bx", "ay", "by", "marker", "diameter", "fill_color",
                                    "edge_color", "edge_width", "x_scale", "y_scale"},
                                   9};
    Args a(sig, args, nargs, kwnames);
    MarkerArgs m = marker_head(a);
    const scene::Color fill = to_color(a.get<Rgba>(8));
    marker_tail(a, m);
    scene::MarkersNode node = fastpath::markers_node(m.xs.span(), m.ys.span(), m.map, m.style, fill);
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}

PyObject* py_fastpath_add_markers_xform_colored(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.add_markers_xform_colored()",
                                   {"xs", "ys", "ax", "bx", "ay", "by", "marker", "diameter", "colors", "edge_color",
                                    "edge_width", "x_scale", "y_scale"},
                                   9};
    Args a(sig, args, nargs, kwnames);
    MarkerArgs m = marker_head(a);
    const auto rgba = a.get<std::vector<Rgba>>(8);
    std::vector<scene::Color> colors(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) colors[i] = to_color(rgba[i]);
    marker_tail(a, m);
    scene::MarkersNode node = fastpath::colored_markers_node(m.xs.span(), m.ys.span(), colors, m.map, m.style);
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}

PyObject* py_fastpath_add_colormapped_image(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{
        "Scene.add_colormapped_image()",
        {"values", "width", "height", "vmin", "vmax", "lut", "origin_upper", "x", "y", "w", "h", "norm", "flip_x"},
        11};
    Args a(sig, args, nargs, kwnames);
    const F64View values = a.get<F64View>(0);
    fastpath::ColormappedImageArgs in;
    in.values = values.span();
    in.width = a.get<std::uint32_t>(1);
    in.height = a.get<std::uint32_t>(2);
    in.vmin = a.get<double>(3);
    in.vmax = a.get<double>(4);
    const ByteArray lut = a.get<ByteArray>(5);
    in.lut = lut.bytes;
    in.origin_upper = a.get<bool>(6);
    in.x = a.get<double>(7);
    in.y = a.get<double>(8);
    in.w = a.get<double>(9);
    in.h = a.get<double>(10);
    const std::string norm = a.get_or<std::string>(11, "linear");
    in.norm = norm;
    in.flip_x = a.get_or<bool>(12, false);
    scene::ImageNode node = fastpath::colormapped_image(in);
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}

PyObject* py_fastpath_map_colors(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"map_colors()", {"values", "lut", "vmin", "vmax", "norm"}, 5};
    Args a(sig, args, nargs, kwnames);
    const F64Data values = a.get<F64Data>(0);
    const ByteArray lut = a.get<ByteArray>(1);
    const double vmin = a.get<double>(2);
    const double vmax = a.get<double>(3);
    const std::string norm = a.get<std::string>(4);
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
      tuples[k] = check(Py_BuildValue("(iiii)", c[0], c[1], c[2], c[3]));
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

}  // namespace inkweave::py
