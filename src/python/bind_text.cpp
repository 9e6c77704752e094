// Fonts and text: the seven registry functions and the Scene's text methods.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "python/args.h"
#include "python/bindings.h"
#include "python/scene_object.h"
#include "text/fonts.h"
#include "text/shape.h"

namespace inkweave::py {
namespace {

// Reinterprets the receiver as a SceneObject; the text methods below are listed in the Scene's
// method table, so self is a Scene instance.
SceneObject* self_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

// Builds the str from the byte count rather than a terminating NUL, so embedded NUL bytes are
// kept; the bytes are decoded as UTF-8, and invalid input raises with the decode error already
// set.
PyObject* str_of(const std::string& s) {
  PyObject* o = PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  if (!o) throw PythonErrorAlreadySet{};
  return o;
}

PyObject* str_list(const std::vector<std::string>& items) {
  // The list is created at full length with empty slots and filled in place. If str_of throws
  // partway, PyRef releases the list, and list teardown skips the slots that were never filled.
  PyRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) throw PythonErrorAlreadySet{};
  for (std::size_t i = 0; i < items.size(); ++i) PyList_SET_ITEM(list.get(), i, str_of(items[i]));  // steals
  return list.release();
}

// Packs floats into a new tuple in the order given, widening each one exactly to double. On a
// failure, the partly filled tuple is dropped through PyRef.
PyObject* float_tuple(std::initializer_list<float> values) {
  PyRef t(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
  if (!t) throw PythonErrorAlreadySet{};
  Py_ssize_t i = 0;
  for (float v : values) {
    PyObject* f = PyFloat_FromDouble(static_cast<double>(v));
    if (!f) throw PythonErrorAlreadySet{};
    PyTuple_SET_ITEM(t.get(), i++, f);  // steals
  }
  return t.release();
}

}  // namespace

PyObject* py_text_set_sans_serif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // The trailing 1 is the number of leading required parameters. Scene.add_text below requires
    // four of its six names and reads the last two with get_or.
    static constexpr Signature sig{"set_sans_serif()", {"families"}, 1};
    Args a(sig, args, nargs, kwnames);
    text::set_sans_serif(a.get<std::vector<std::string>>(0));
    Py_RETURN_NONE;
  });
}

// Returns the current registry list as a fresh Python list, so changing it in Python does not
// touch the registry.
PyObject* py_text_get_sans_serif(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* { return str_list(text::get_sans_serif()); });
}

PyObject* py_text_set_mathtext_fontset(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"set_mathtext_fontset()", {"name"}, 1};
    Args a(sig, args, nargs, kwnames);
    text::set_mathtext_fontset(a.get<std::string>(0));
    Py_RETURN_NONE;
  });
}

PyObject* py_text_get_mathtext_fontset(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* { return str_of(text::get_mathtext_fontset()); });
}

PyObject* py_text_resolved_font_name(PyObject*, PyObject*) {
  // Reports only the family of the regular face, the one resolved with neither bold nor italic.
  return guarded([&]() -> PyObject* { return str_of(text::resolve_body(false, false).family); });
}

PyObject* py_text_resolved_font_variants(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    struct Variant {
      const char* selector;
      bool bold, italic;
    };
    // The order of these selectors is the order of the returned list of (selector, family) pairs.
    static constexpr Variant kVariants[] = {{"body", false, false},
                                            {"body-bold", true, false},
                                            {"body-italic", false, true},
                                            {"body-bolditalic", true, true}};
    // The length 4 must match the number of kVariants entries, because each slot is filled by
    // index.
    PyRef list(PyList_New(4));
    if (!list) throw PythonErrorAlreadySet{};
    Py_ssize_t i = 0;
    for (const Variant& v : kVariants) {
      const std::string family = text::resolve_body(v.bold, v.italic).family;
      // PyTuple_Pack adds its own references instead of stealing them, so sel and fam stay in
      // PyRef and release theirs when the loop iteration ends.
      PyRef sel(str_of(v.selector)), fam(str_of(family));
      PyObject* pair = PyTuple_Pack(2, sel.get(), fam.get());
      if (!pair) throw PythonErrorAlreadySet{};
      PyList_SET_ITEM(list.get(), i++, pair);  // steals
    }
    return list.release();
  });
}

PyObject* py_text_body_font_bytes(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    const text::ResolvedFace face = text::resolve_body(false, false);
    // Copies the whole font file of the regular body face into a new bytes object.
    const auto& bytes = *face.font.bytes;
    PyObject* out =
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
    if (!out) throw PythonErrorAlreadySet{};
    return out;
  });
}

PyObject* scene_add_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.add_text()", {"x", "y", "text", "size", "color", "font"}, 4};
    Args a(sig, args, nargs, kwnames);
    scene::TextNode node;
    node.x = a.get<double>(0);
    node.y = a.get<double>(1);
    const std::string str = a.get<std::string>(2);
    // The size arrives as a Python float and is narrowed to float for shaping.
    const float size = static_cast<float>(a.get<double>(3));
    // When color or font is omitted, the text is drawn in opaque black {0, 0, 0, 255} with the
    // "body" font kind.
    const auto color = a.get_or<std::array<std::uint8_t, 4>>(4, {0, 0, 0, 255});
    const std::string font = a.get_or<std::string>(5, "body");
    node.color = {color[0], color[1], color[2], color[3]};
    // Shaping needs nothing of the scene, so a failure leaves it untouched.
    node.runs = text::shape_with_fallback(text::font_for_kind(font), text::fallback_faces(), str, size);
    // The exclusive borrow is taken only for the push, after the slow shaping step. If the Scene
    // is already borrowed, a BorrowError is thrown and surfaces as RuntimeError.
    ExclusiveBorrow borrow(self_of(self));
    borrow.scene().push(std::move(node));
    Py_RETURN_NONE;
  });
}

PyObject* scene_missing_glyphs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.missing_glyphs()", {"text", "font"}, 1};
    Args a(sig, args, nargs, kwnames);
    const std::string str = a.get<std::string>(0);
    const std::string font = a.get_or<std::string>(1, "body");
    SharedBorrow borrow(self_of(self));
    // Collects the code points that neither the chosen font nor any fallback face covers. Each one
    // becomes a one-character str in the returned list.
    const std::vector<char32_t> missing =
        text::missing_glyphs_with_fallback(text::font_for_kind(font), text::fallback_faces(), str);
    PyRef list(PyList_New(static_cast<Py_ssize_t>(missing.size())));
    if (!list) throw PythonErrorAlreadySet{};
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // PyUnicode_FromOrdinal raises ValueError for a value above 0x10FFFF, and that error
      // propagates.
      PyObject* ch = PyUnicode_FromOrdinal(static_cast<int>(missing[i]));
      if (!ch) throw PythonErrorAlreadySet{};
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), ch);  // steals
    }
    return list.release();
  });
}

PyObject* scene_measure_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.measure_text()", {"text", "size", "font"}, 2};
    Args a(sig, args, nargs, kwnames);
    const std::string str = a.get<std::string>(0);
    const float size = static_cast<float>(a.get<double>(1));
    const std::string font = a.get_or<std::string>(2, "body");
    SharedBorrow borrow(self_of(self));
    // Shaped exactly as add_text draws it, so that centring and aligning by
    // the width place what is painted.
    const float width = text::measure_with_fallback(text::font_for_kind(font), text::fallback_faces(), str, size);
    // A null result from PyFloat_FromDouble is returned as is, with its error already set.
    return PyFloat_FromDouble(static_cast<double>(width));
  });
}

PyObject* scene_font_vmetrics(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.font_vmetrics()", {"size", "font"}, 1};
    Args a(sig, args, nargs, kwnames);
    const float size = static_cast<float>(a.get<double>(0));
    const std::string font = a.get_or<std::string>(1, "body");
    SharedBorrow borrow(self_of(self));
    const text::VMetrics m = text::font_vmetrics(text::font_for_kind(font), size);
    // Returns (ascent, descent, line_gap) at the given size, read from the same VMetrics that
    // text_decorations uses.
    return float_tuple({m.ascent, m.descent, m.line_gap});
  });
}

PyObject* scene_text_decorations(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.text_decorations()", {"size", "font"}, 1};
    Args a(sig, args, nargs, kwnames);
    const float size = static_cast<float>(a.get<double>(0));
    const std::string font = a.get_or<std::string>(1, "body");
    SharedBorrow borrow(self_of(self));
    const text::VMetrics m = text::font_vmetrics(text::font_for_kind(font), size);
    // Returns four floats in a fixed order: underline offset, underline thickness, strikeout
    // offset and strikeout thickness.
    return float_tuple({m.underline_offset, m.underline_thickness, m.strikeout_offset, m.strikeout_thickness});
  });
}

}  // namespace inkweave::py
