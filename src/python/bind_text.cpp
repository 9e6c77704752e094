// Fonts and text: the seven registry functions and the Scene's text methods.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/args.h"
#include "python/bindings.h"
#include "python/results.h"
#include "python/scene_object.h"
#include "text/fonts.h"
#include "text/shape.h"

namespace inkweave::py {
namespace {

SceneObject* self_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

}  // namespace

constexpr auto kSetSansSerif =
    module_function("set_sans_serif", {{"families"}},
                    "Set the preferred sans-serif families, in order; an empty list restores the default.");

PyObject* py_text_set_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kSetSansSerif> a(args, nargs, kwnames);
    text::set_sans_serif(a.get<std::vector<std::string>>("families"));
    Py_RETURN_NONE;
  });
}
constinit const Def kSetSansSerifDef = make_def<kSetSansSerif>(py_text_set_sans_serif);

constexpr auto kGetSansSerif = module_function("get_sans_serif", "The preferred sans-serif families, in order.");

PyObject* py_text_get_sans_serif(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* { return result(text::get_sans_serif()); });
}
constinit const Def kGetSansSerifDef = make_def<kGetSansSerif>(py_text_get_sans_serif);

constexpr auto kSetMathtextFontset = module_function(
    "set_mathtext_fontset", {{"name"}}, "Choose the math font set: 'sans' (Fira Math) or 'stix' (STIX Two Math).");

PyObject* py_text_set_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kSetMathtextFontset> a(args, nargs, kwnames);
    text::set_mathtext_fontset(a.get<std::string>("name"));
    Py_RETURN_NONE;
  });
}
constinit const Def kSetMathtextFontsetDef = make_def<kSetMathtextFontset>(py_text_set_mathtext_fontset);

constexpr auto kGetMathtextFontset =
    module_function("get_mathtext_fontset", "The active math font set, 'sans' or 'stix'.");

PyObject* py_text_get_mathtext_fontset(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* { return result(text::get_mathtext_fontset()); });
}
constinit const Def kGetMathtextFontsetDef = make_def<kGetMathtextFontset>(py_text_get_mathtext_fontset);

constexpr auto kResolvedFontName =
    module_function("resolved_font_name", "Family name of the face that regular body text is drawn with.");

PyObject* py_text_resolved_font_name(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* { return result(text::resolve_body(false, false).family); });
}
constinit const Def kResolvedFontNameDef = make_def<kResolvedFontName>(py_text_resolved_font_name);

constexpr auto kResolvedFontVariants =
    module_function("resolved_font_variants",
                    "(selector, family) of the four body styles: body, body-bold, body-italic, body-bolditalic.");

PyObject* py_text_resolved_font_variants(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    struct Variant {
      const char* selector;
      bool bold, italic;
    };
    static constexpr Variant kVariants[] = {{"body", false, false},
                                            {"body-bold", true, false},
                                            {"body-italic", false, true},
                                            {"body-bolditalic", true, true}};
    std::vector<std::pair<std::string_view, std::string>> out;
    for (const Variant& v : kVariants) out.emplace_back(v.selector, text::resolve_body(v.bold, v.italic).family);
    return result(out);
  });
}
constinit const Def kResolvedFontVariantsDef = make_def<kResolvedFontVariants>(py_text_resolved_font_variants);

constexpr auto kBodyFontBytes = module_function("body_font_bytes", "The whole font file of the regular body face.");

PyObject* py_text_body_font_bytes(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    const text::ResolvedFace face = text::resolve_body(false, false);
    const auto& bytes = *face.font.bytes;
    return result(Bytes{bytes});
  });
}
constinit const Def kBodyFontBytesDef = make_def<kBodyFontBytes>(py_text_body_font_bytes);

constexpr auto kAddText =
    method("Scene", "add_text", {{"x"}, {"y"}, {"text"}, {"size"}, {"color", "..."}, {"font", "\"body\""}},
           "Append text shaped with the selected face (and fallback faces) with its baseline origin at (x, y).");

PyObject* scene_add_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kAddText> a(args, nargs, kwnames);
    scene::TextNode node;
    node.x = a.get<double>("x");
    node.y = a.get<double>("y");
    const std::string str = a.get<std::string>("text");
    const float size = static_cast<float>(a.get<double>("size"));
    const auto color = a.get_or<std::array<std::uint8_t, 4>>("color", {0, 0, 0, 255});
    const std::string font = a.get<std::string>("font");
    node.color = {color[0], color[1], color[2], color[3]};
    // Shaping needs nothing of the scene, so a failure leaves it untouched.
    node.runs = text::shape_with_fallback(text::font_for_kind(font), text::fallback_faces(), str, size);
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}
constinit const Def kSceneAddTextDef = make_def<kAddText>(scene_add_text);

constexpr auto kMissingGlyphs =
    method("Scene", "missing_glyphs", {{"text"}, {"font", "\"body\""}},
           "Characters of text that neither the selected face nor any fallback face can draw.");

PyObject* scene_missing_glyphs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kMissingGlyphs> a(args, nargs, kwnames);
    const std::string str = a.get<std::string>("text");
    const std::string font = a.get<std::string>("font");
    SharedBorrow borrow(self_of(self));
    const std::vector<char32_t> missing =
        text::missing_glyphs_with_fallback(text::font_for_kind(font), text::fallback_faces(), str);
    return result(missing);
  });
}
constinit const Def kSceneMissingGlyphsDef = make_def<kMissingGlyphs>(scene_missing_glyphs);

constexpr auto kMeasureText = method("Scene", "measure_text", {{"text"}, {"size"}, {"font", "\"body\""}},
                                     "Total advance of text shaped with the selected face alone, in points.");

PyObject* scene_measure_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kMeasureText> a(args, nargs, kwnames);
    const std::string str = a.get<std::string>("text");
    const float size = static_cast<float>(a.get<double>("size"));
    const std::string font = a.get<std::string>("font");
    SharedBorrow borrow(self_of(self));
    // Shaped exactly as add_text draws it, so that centring and aligning by
    // the width place what is painted.
    const float width = text::measure_with_fallback(text::font_for_kind(font), text::fallback_faces(), str, size);
    return result(width);
  });
}
constinit const Def kSceneMeasureTextDef = make_def<kMeasureText>(scene_measure_text);

constexpr auto kFontVmetrics = method("Scene", "font_vmetrics", {{"size"}, {"font", "\"body\""}},
                                      "(ascent, descent, line gap) of the selected face at size, in points, y down.");

PyObject* scene_font_vmetrics(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kFontVmetrics> a(args, nargs, kwnames);
    const float size = static_cast<float>(a.get<double>("size"));
    const std::string font = a.get<std::string>("font");
    SharedBorrow borrow(self_of(self));
    const text::VMetrics m = text::font_vmetrics(text::font_for_kind(font), size);
    return result(std::array{m.ascent, m.descent, m.line_gap});
  });
}
constinit const Def kSceneFontVmetricsDef = make_def<kFontVmetrics>(scene_font_vmetrics);

constexpr auto kTextDecorations =
    method("Scene", "text_decorations", {{"size"}, {"font", "\"body\""}},
           "(underline offset, underline thickness, strikeout offset, strikeout thickness) in points, y down.");

PyObject* scene_text_decorations(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kTextDecorations> a(args, nargs, kwnames);
    const float size = static_cast<float>(a.get<double>("size"));
    const std::string font = a.get<std::string>("font");
    SharedBorrow borrow(self_of(self));
    const text::VMetrics m = text::font_vmetrics(text::font_for_kind(font), size);
    return result(std::array{m.underline_offset, m.underline_thickness, m.strikeout_offset, m.strikeout_thickness});
  });
}
constinit const Def kSceneTextDecorationsDef = make_def<kTextDecorations>(scene_text_decorations);

}  // namespace inkweave::py
