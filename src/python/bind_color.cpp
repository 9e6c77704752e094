// Colour science: colour-space conversions, the colormap and palette registries,
// tables from stops, RGBA lookup tables and the colour-vision diagnostics. All run
// with the interpreter lock held: each call is a few hundred operations at most.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "color/colorspace.h"
#include "color/cvd.h"
#include "color/interp.h"
#include "color/registry.h"
#include "python/args.h"
#include "python/bindings.h"

namespace inkweave::py {
namespace {

using color::Rgb8;
using color::Vec3;

// Builds a new 3-tuple of ints from the three channels; release() hands that new reference to the
// caller, which either returns it or lets a list steal it.
PyObject* to_python(const Rgb8& c) { return check(Py_BuildValue("(iii)", c[0], c[1], c[2])).release(); }
PyObject* to_python(const Vec3& v) { return check(Py_BuildValue("(ddd)", v[0], v[1], v[2])).release(); }

// A list of one colour tuple per entry, in table order. The list is created at full length and
// filled slot by slot; if a tuple cannot be built, the partly filled list is dropped, and
// CPython's list deallocation skips the still-empty slots.
PyObject* rgb_list(std::span<const Rgb8> colors) {
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(colors.size())));
  for (std::size_t i = 0; i < colors.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), to_python(colors[i]));  // steals the item
  return list.release();
}

// Copies each name by pointer and length, because a string_view need not end in a NUL.
PyObject* str_list(const std::vector<std::string_view>& names) {
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(names.size())));
  for (std::size_t i = 0; i < names.size(); ++i) {
    PyRef s = check(PyUnicode_FromStringAndSize(names[i].data(), static_cast<Py_ssize_t>(names[i].size())));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s.release());  // steals the item
  }
  return list.release();
}

// The thirteen conversions share one shape: one triple in, one triple out.
template <auto Fn, class In>
PyObject* convert_triple(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Argument matching and conversion run inside the guarded lambda, the same as the colour call
  // itself.
  return guarded([&]() -> PyObject* {
    Args a(sig, args, nargs, kwnames);
    // Fn's return type picks the to_python overload: an Rgb8 result becomes a tuple of ints, a
    // Vec3 result a tuple of floats.
    return to_python(Fn(a.get<In>(0)));
  });
}

// #name "()" joins into the display text used in error messages. For example,
// IW_COLOR_CONVERSION(srgb_to_oklab, "rgb", Rgb8) defines py_color_srgb_to_oklab, with the one
// required parameter "rgb" read as an Rgb8 and passed to color::srgb_to_oklab.
#define IW_COLOR_CONVERSION(name, param, In)                                                         \
  PyObject* py_color_##name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) { \
    static constexpr Signature sig{#name "()", {param}, 1};                                          \
    return convert_triple<color::name, In>(sig, args, nargs, kwnames);                               \
  }

}  // namespace

// Each line gives the Python function name, the keyword name of its single parameter, and the C++
// type that parameter is converted to.
IW_COLOR_CONVERSION(srgb_to_oklab, "rgb", Rgb8)
IW_COLOR_CONVERSION(oklab_to_srgb, "lab", Vec3)
IW_COLOR_CONVERSION(srgb_to_oklch, "rgb", Rgb8)
IW_COLOR_CONVERSION(oklch_to_srgb, "lch", Vec3)
IW_COLOR_CONVERSION(srgb_to_lab, "rgb", Rgb8)
IW_COLOR_CONVERSION(lab_to_srgb, "lab", Vec3)
IW_COLOR_CONVERSION(srgb_to_xyz, "rgb", Rgb8)
IW_COLOR_CONVERSION(xyz_to_srgb, "xyz", Vec3)
IW_COLOR_CONVERSION(srgb_to_linear, "rgb", Rgb8)
IW_COLOR_CONVERSION(linear_to_srgb, "rgb", Vec3)
IW_COLOR_CONVERSION(srgb_to_cam16ucs, "rgb", Rgb8)
IW_COLOR_CONVERSION(cam16ucs_to_srgb, "ucs", Vec3)
#undef IW_COLOR_CONVERSION

PyObject* py_color_cam16ucs_distance(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"cam16ucs_distance()", {"a", "b"}, 2};
    Args a(sig, args, nargs, kwnames);
    // The arguments are converted in parameter order, so if both are bad, the error names "a".
    const auto c1 = a.get<Rgb8>(0);
    const auto c2 = a.get<Rgb8>(1);
    return check(PyFloat_FromDouble(color::cam16ucs_distance(c1, c2))).release();
  });
}

PyObject* py_color_colormap_table(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"colormap_table()", {"name"}, 1};
    Args a(sig, args, nargs, kwnames);
    const auto table = color::colormap_table(a.get<std::string>(0));
    // A name the registry does not know gives None, not an exception.
    if (!table) Py_RETURN_NONE;
    return rgb_list(*table);
  });
}

PyObject* py_color_colormap_table_from_stops(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"colormap_table_from_stops()", {"stops", "space"}, 2};
    Args a(sig, args, nargs, kwnames);
    // Each stop must be an exact 2-tuple whose second item is itself a colour tuple. The whole
    // list is converted before "space" is read, so a bad stop is reported first.
    const auto raw = a.get<std::vector<std::tuple<double, Rgb8>>>(0);
    const auto space = a.get<std::string>(1);
    std::vector<color::ColorStop> stops;
    stops.reserve(raw.size());
    // Stops keep the caller's order; nothing here sorts them or checks their positions.
    for (const auto& [pos, rgb] : raw) stops.push_back({pos, rgb});
    return rgb_list(color::table_from_stops(stops, space));
  });
}

PyObject* py_color_categorical_palette(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"categorical_palette()", {"name"}, 1};
    Args a(sig, args, nargs, kwnames);
    const auto palette = color::categorical_palette(a.get<std::string>(0));
    if (!palette) Py_RETURN_NONE;
    return rgb_list(*palette);
  });
}

PyObject* py_color_list_colormaps(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // Zero required parameters, so "category" may be left out. An omitted category and None both
    // give nullopt, and nullopt selects the overload of list_colormaps that takes no filter.
    static constexpr Signature sig{"list_colormaps()", {"category"}, 0};
    Args a(sig, args, nargs, kwnames);
    const auto category = a.get_opt<std::string>(0);
    return str_list(category ? color::list_colormaps(std::string_view(*category)) : color::list_colormaps());
  });
}

// Uses the two-argument calling form for a function with no parameters; the second argument is
// never read.
PyObject* py_color_list_palettes(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* { return str_list(color::list_palettes()); });
}

PyObject* py_color_colormap_rgba_lut(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"colormap_rgba_lut()", {"table", "alpha"}, 2};
    Args a(sig, args, nargs, kwnames);
    const auto table = a.get<std::vector<Rgb8>>(0);
    const double alpha = a.get<double>(1);
    const auto lut = color::colormap_rgba_lut(table, alpha);
    // The lookup table is copied byte for byte into an immutable bytes object of lut.size() bytes.
    return check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(lut.data()),
                                           static_cast<Py_ssize_t>(lut.size())))
        .release();
  });
}

PyObject* py_color_simulate_cvd(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"simulate_cvd()", {"rgb", "kind"}, 2};
    Args a(sig, args, nargs, kwnames);
    const auto rgb = a.get<Rgb8>(0);
    // The colour is converted before the kind name is parsed, which keeps errors in parameter
    // order.
    const auto kind = color::parse_cvd_kind(a.get<std::string>(1));
    return to_python(color::simulate(rgb, kind));
  });
}

PyObject* py_color_cvd_safety_ratio(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"cvd_safety_ratio()", {"table", "kind"}, 2};
    Args a(sig, args, nargs, kwnames);
    // The whole table is converted into an owned vector before the ratio is computed.
    const auto table = a.get<std::vector<Rgb8>>(0);
    const auto kind = color::parse_cvd_kind(a.get<std::string>(1));
    return check(PyFloat_FromDouble(color::cvd_safety_ratio(table, kind))).release();
  });
}

PyObject* py_color_perceptual_uniformity(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"perceptual_uniformity()", {"table"}, 1};
    Args a(sig, args, nargs, kwnames);
    const auto table = a.get<std::vector<Rgb8>>(0);
    return check(PyFloat_FromDouble(color::perceptual_uniformity(table))).release();
  });
}

}  // namespace inkweave::py
