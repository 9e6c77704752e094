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
#include "python/results.h"

namespace inkweave::py {
namespace {

using color::Rgb8;
using color::Vec3;

// A colormap table is a list, not a tuple, however it is held.
PyObject* rgb_list(std::span<const Rgb8> colors) { return result(colors); }

// The twelve conversions share one shape: one triple in, one triple out.
template <const auto& S, auto Fn, class In>
PyObject* convert_triple(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<S> a(args, nargs, kwnames);
    return result(Fn(a.template get<In>(S.params[0].name)));
  });
}

}  // namespace

#define IW_COLOR_CONVERSION(def, name, param, In, doc)              \
  constexpr auto k_##name = module_function(#name, {{param}}, doc); \
  constinit const Def def = make_def<k_##name>(convert_triple<k_##name, color::name, In>);

IW_COLOR_CONVERSION(kSrgbToOklabDef, srgb_to_oklab, "rgb", Rgb8, "Oklab (L, a, b) of an sRGB byte triple.")
IW_COLOR_CONVERSION(kOklabToSrgbDef, oklab_to_srgb, "lab", Vec3, "sRGB bytes of an Oklab colour, clipped per channel.")
IW_COLOR_CONVERSION(kSrgbToOklchDef, srgb_to_oklch, "rgb", Rgb8,
                    "Oklch (L, chroma, hue in degrees) of an sRGB byte triple.")
IW_COLOR_CONVERSION(kOklchToSrgbDef, oklch_to_srgb, "lch", Vec3, "sRGB bytes of an Oklch colour, clipped per channel.")
IW_COLOR_CONVERSION(kSrgbToLabDef, srgb_to_lab, "rgb", Rgb8, "CIELAB (L*, a*, b*) under D65 of an sRGB byte triple.")
IW_COLOR_CONVERSION(kLabToSrgbDef, lab_to_srgb, "lab", Vec3, "sRGB bytes of a CIELAB colour, clipped per channel.")
IW_COLOR_CONVERSION(kSrgbToXyzDef, srgb_to_xyz, "rgb", Rgb8, "CIE XYZ (D65, Y of white 1) of an sRGB byte triple.")
IW_COLOR_CONVERSION(kXyzToSrgbDef, xyz_to_srgb, "xyz", Vec3, "sRGB bytes of a CIE XYZ colour, clipped per channel.")
IW_COLOR_CONVERSION(kSrgbToLinearDef, srgb_to_linear, "rgb", Rgb8, "Linear-light sRGB floats of an sRGB byte triple.")
IW_COLOR_CONVERSION(kLinearToSrgbDef, linear_to_srgb, "rgb", Vec3,
                    "sRGB bytes of linear-light floats, clipped per channel.")
IW_COLOR_CONVERSION(kSrgbToCam16ucsDef, srgb_to_cam16ucs, "rgb", Rgb8,
                    "CAM16-UCS (J', M', hue in degrees) of an sRGB byte triple.")
IW_COLOR_CONVERSION(kCam16ucsToSrgbDef, cam16ucs_to_srgb, "ucs", Vec3,
                    "sRGB bytes of a CAM16-UCS colour, clipped per channel.")
#undef IW_COLOR_CONVERSION

constexpr auto kCam16ucsDistance =
    module_function("cam16ucs_distance", {{"a"}, {"b"}}, "CAM16-UCS colour difference between two sRGB byte triples.");

PyObject* py_color_cam16ucs_distance(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kCam16ucsDistance> a(args, nargs, kwnames);
    const auto c1 = a.get<Rgb8>("a");
    const auto c2 = a.get<Rgb8>("b");
    return result(color::cam16ucs_distance(c1, c2));
  });
}
constinit const Def kCam16ucsDistanceDef = make_def<kCam16ucsDistance>(py_color_cam16ucs_distance);

constexpr auto kColormapTable =
    module_function("colormap_table", {{"name"}},
                    "The named colormap as a list of 256 (r, g, b) tuples, or None; a '_r' suffix reverses it.");

PyObject* py_color_colormap_table(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kColormapTable> a(args, nargs, kwnames);
    const auto table = color::colormap_table(a.get<std::string>("name"));
    if (!table) Py_RETURN_NONE;
    return rgb_list(*table);
  });
}
constinit const Def kColormapTableDef = make_def<kColormapTable>(py_color_colormap_table);

constexpr auto kColormapTableFromStops =
    module_function("colormap_table_from_stops", {{"stops"}, {"space"}},
                    "A 256-entry table interpolated between (position, (r, g, b)) stops in the named colour space.");

PyObject* py_color_colormap_table_from_stops(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kColormapTableFromStops> a(args, nargs, kwnames);
    const auto raw = a.get<std::vector<std::tuple<double, Rgb8>>>("stops");
    const auto space = a.get<std::string>("space");
    std::vector<color::ColorStop> stops;
    stops.reserve(raw.size());
    for (const auto& [pos, rgb] : raw) stops.push_back({pos, rgb});
    return rgb_list(color::table_from_stops(stops, space));
  });
}
constinit const Def kColormapTableFromStopsDef = make_def<kColormapTableFromStops>(py_color_colormap_table_from_stops);

constexpr auto kCategoricalPalette = module_function(
    "categorical_palette", {{"name"}}, "The named categorical palette as a list of (r, g, b) tuples, or None.");

PyObject* py_color_categorical_palette(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kCategoricalPalette> a(args, nargs, kwnames);
    const auto palette = color::categorical_palette(a.get<std::string>("name"));
    if (!palette) Py_RETURN_NONE;
    return rgb_list(*palette);
  });
}
constinit const Def kCategoricalPaletteDef = make_def<kCategoricalPalette>(py_color_categorical_palette);

constexpr auto kListColormaps = module_function("list_colormaps", {{"category", "None"}},
                                                "Names of the built-in colormaps, optionally of one category.");

PyObject* py_color_list_colormaps(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kListColormaps> a(args, nargs, kwnames);
    const auto category = a.get<std::optional<std::string>>("category");
    return result(category ? color::list_colormaps(std::string_view(*category)) : color::list_colormaps());
  });
}
constinit const Def kListColormapsDef = make_def<kListColormaps>(py_color_list_colormaps);

constexpr auto kListPalettes = module_function("list_palettes", "Names of the built-in categorical palettes.");

PyObject* py_color_list_palettes(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* { return result(color::list_palettes()); });
}
constinit const Def kListPalettesDef = make_def<kListPalettes>(py_color_list_palettes);

constexpr auto kColormapRgbaLut =
    module_function("colormap_rgba_lut", {{"table"}, {"alpha"}},
                    "A 1024-byte RGBA lookup table from a 256-entry colormap table and one alpha.");

PyObject* py_color_colormap_rgba_lut(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kColormapRgbaLut> a(args, nargs, kwnames);
    const auto table = a.get<std::vector<Rgb8>>("table");
    const double alpha = a.get<double>("alpha");
    const auto lut = color::colormap_rgba_lut(table, alpha);
    return result(Bytes{lut});
  });
}
constinit const Def kColormapRgbaLutDef = make_def<kColormapRgbaLut>(py_color_colormap_rgba_lut);

constexpr auto kSimulateCvd = module_function("simulate_cvd", {{"rgb"}, {"kind"}},
                                              "An sRGB colour as seen with protanopia, deuteranopia or tritanopia.");

PyObject* py_color_simulate_cvd(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kSimulateCvd> a(args, nargs, kwnames);
    const auto rgb = a.get<Rgb8>("rgb");
    const auto kind = color::parse_cvd_kind(a.get<std::string>("kind"));
    return result(color::simulate(rgb, kind));
  });
}
constinit const Def kSimulateCvdDef = make_def<kSimulateCvd>(py_color_simulate_cvd);

constexpr auto kCvdSafetyRatio =
    module_function("cvd_safety_ratio", {{"table"}, {"kind"}},
                    "How well a colormap table keeps its colours apart under a deficiency, from 0 to 1.");

PyObject* py_color_cvd_safety_ratio(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kCvdSafetyRatio> a(args, nargs, kwnames);
    const auto table = a.get<std::vector<Rgb8>>("table");
    const auto kind = color::parse_cvd_kind(a.get<std::string>("kind"));
    return result(color::cvd_safety_ratio(table, kind));
  });
}
constinit const Def kCvdSafetyRatioDef = make_def<kCvdSafetyRatio>(py_color_cvd_safety_ratio);

constexpr auto kPerceptualUniformity =
    module_function("perceptual_uniformity", {{"table"}},
                    "Coefficient of variation of a table's perceptual steps; 0 means even steps.");

PyObject* py_color_perceptual_uniformity(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kPerceptualUniformity> a(args, nargs, kwnames);
    const auto table = a.get<std::vector<Rgb8>>("table");
    return result(color::perceptual_uniformity(table));
  });
}
constinit const Def kPerceptualUniformityDef = make_def<kPerceptualUniformity>(py_color_perceptual_uniformity);

}  // namespace inkweave::py
