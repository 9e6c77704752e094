// Everything module.cpp registers: the class objects and the module functions,
// each defined in the bind_<subsystem>.cpp of its subsystem.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

#include "python/args.h"

namespace inkweave::py {

// Class objects, created once per process; null with an error set on failure.
PyObject* scene_type();
PyObject* rect_type();
PyObject* axes_layout_type();
PyObject* layout_type();

// One module function or method as it is registered: its Python name, its C
// entry point (vectorcall with keywords, or no arguments) and its docstring,
// which starts with the text signature. Made at compile time from the
// binding's declaration (args.h), so it needs no initialisation order.
struct Def {
  using Fast = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
  using NoArgs = PyObject* (*)(PyObject*, PyObject*);
  const char* name;
  Fast fast;
  NoArgs noargs;
  const char* doc;
};

template <const auto& S>
consteval Def make_def(Def::Fast fn) {
  return {S.name, fn, nullptr, docstring<S>()};
}
template <const auto& S>
consteval Def make_def(Def::NoArgs fn) {
  static_assert(S.params.size() == 0, "a function without arguments declares no parameters");
  return {S.name, nullptr, fn, docstring<S>()};
}

// A null-terminated PyMethodDef array of defs, made once and kept for the life
// of the process: the function objects made from it point into it.
PyMethodDef* method_table(std::span<const Def* const> defs);

// Module functions, grouped by subsystem; module.cpp registers them in their
// published order.

// Figure layout and ticks (bind_layout.cpp).
extern const Def kNiceTicksDef;
extern const Def kSolveLayoutDef;

// 3D projection (bind_projection.cpp).
extern const Def kCubeScreenBboxDef;
extern const Def kProject3dDef;

// Range scans, binning and density, contouring (bind_kernels.cpp).
extern const Def kDataRangeDef;
extern const Def kPositiveRangeDef;
extern const Def kPairedRangeDef;
extern const Def kOffsetRangeDef;
extern const Def kHistogramDef;
extern const Def kContourLinesDef;
extern const Def kContourfImageDef;
extern const Def kHist2dDef;
extern const Def kGaussianKdeDef;
extern const Def kHexbinDef;

// Animation exports (bind_raster.cpp).
extern const Def kScenesToGifDef;
extern const Def kScenesToApngDef;

// Data-space fast paths (bind_fastpath.cpp): Scene methods and map_colors.
extern const Def kSceneAddBandXformDef;
extern const Def kSceneAddLineXformDef;
extern const Def kSceneAddMarkersXformDef;
extern const Def kSceneAddMarkersXformColoredDef;
extern const Def kSceneAddColormappedImageDef;
extern const Def kMapColorsDef;

// Colour science (bind_color.cpp).
extern const Def kColormapTableDef;
extern const Def kColormapTableFromStopsDef;
extern const Def kCategoricalPaletteDef;
extern const Def kListColormapsDef;
extern const Def kListPalettesDef;
extern const Def kColormapRgbaLutDef;
extern const Def kSrgbToOklabDef;
extern const Def kOklabToSrgbDef;
extern const Def kSrgbToOklchDef;
extern const Def kOklchToSrgbDef;
extern const Def kSrgbToLabDef;
extern const Def kLabToSrgbDef;
extern const Def kSrgbToXyzDef;
extern const Def kXyzToSrgbDef;
extern const Def kSrgbToLinearDef;
extern const Def kLinearToSrgbDef;
extern const Def kSrgbToCam16ucsDef;
extern const Def kCam16ucsToSrgbDef;
extern const Def kCam16ucsDistanceDef;
extern const Def kSimulateCvdDef;
extern const Def kCvdSafetyRatioDef;
extern const Def kPerceptualUniformityDef;

// Fonts and text (bind_text.cpp).
extern const Def kSetSansSerifDef;
extern const Def kGetSansSerifDef;
extern const Def kSetMathtextFontsetDef;
extern const Def kGetMathtextFontsetDef;
extern const Def kResolvedFontNameDef;
extern const Def kResolvedFontVariantsDef;
extern const Def kBodyFontBytesDef;

// Scene methods defined beside their subsystem's bindings, listed in the
// Scene's method table (bind_scene.cpp).
extern const Def kSceneAddTextDef;
extern const Def kSceneMissingGlyphsDef;
extern const Def kSceneMeasureTextDef;
extern const Def kSceneFontVmetricsDef;
extern const Def kSceneTextDecorationsDef;
extern const Def kSceneAddMathDef;
extern const Def kSceneMeasureMathDef;
extern const Def kSceneMathUnknownCommandsDef;

// Vector output (bind_vector.cpp).
extern const Def kSceneToPdfDef;
extern const Def kSceneToSvgDef;

}  // namespace inkweave::py
