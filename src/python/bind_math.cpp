// Math typesetting: the Scene's three math methods.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "math/entry.h"
#include "python/args.h"
#include "python/bindings.h"
#include "python/scene_object.h"
#include "text/fonts.h"

namespace inkweave::py {
namespace {

// Casts without any type check. In this file it is applied only to the self of Scene methods.
SceneObject* self_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

// The registry of the moment: body faces, then the math face, then the set.
struct CallFonts {
  // The members are built in declaration order, so body and math exist before set reads them.
  // Moving set above them would pass unbuilt fonts to text::math_fonts.
  std::array<text::FontData, 4> body = text::body_faces();
  text::FontData math = text::math_font();
  text::MathFontSet set;
  // The set is built from the selector on each call. Every math method therefore fetches the faces
  // afresh for the font it is given.
  explicit CallFonts(const std::string& selector) : set(text::math_fonts(math, body, selector)) {}
};

}  // namespace

// Builds the math layout at the given size, turns it into scene nodes placed at (x, y) in the
// given colour, and appends them to the scene.
PyObject* scene_add_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.add_math()", {"x", "y", "text", "size", "color", "font"}, 4};
    Args a(sig, args, nargs, kwnames);
    const double x = a.get<double>(0), y = a.get<double>(1);
    const std::string str = a.get<std::string>(2);
    const float size = static_cast<float>(a.get<double>(3));
    // Without a color argument the nodes are drawn in opaque black.
    const auto color = a.get_or<std::array<std::uint8_t, 4>>(4, {0, 0, 0, 255});
    const CallFonts fonts(a.get_or<std::string>(5, "body"));
    // Layout needs nothing of the scene, so a failure leaves it untouched.
    std::vector<scene::Node> nodes =
        math::layout_nodes(math::build_layout(fonts.set, str, size), x, y, {color[0], color[1], color[2], color[3]});
    ExclusiveBorrow borrow(self_of(self));
    // The nodes are moved into the scene one by one, in the order layout_nodes returned them.
    for (auto& n : nodes) borrow.scene().push(std::move(n));
    Py_RETURN_NONE;
  });
}

// Returns the width, height and depth of the layout that add_math would build for the same text,
// size and font, each widened from float to double.
PyObject* scene_measure_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.measure_math()", {"text", "size", "font"}, 2};
    Args a(sig, args, nargs, kwnames);
    const std::string str = a.get<std::string>(0);
    const float size = static_cast<float>(a.get<double>(1));
    const CallFonts fonts(a.get_or<std::string>(2, "body"));
    SharedBorrow borrow(self_of(self));
    const math::Layout box = math::build_layout(fonts.set, str, size);
    // The "(ddd)" format needs doubles, which is why each float field is cast before it is passed.
    return Py_BuildValue("(ddd)", static_cast<double>(box.width), static_cast<double>(box.height),
                         static_cast<double>(box.depth));
  });
}

// Returns a list of the command names that math::unknown_commands reports for the text, in the
// order it gives them.
PyObject* scene_math_unknown_commands(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.math_unknown_commands()", {"text", "size", "font"}, 2};
    Args a(sig, args, nargs, kwnames);
    const std::string str = a.get<std::string>(0);
    const float size = static_cast<float>(a.get<double>(1));
    const CallFonts fonts(a.get_or<std::string>(2, "body"));
    SharedBorrow borrow(self_of(self));
    const std::vector<std::string> names = math::unknown_commands(fonts.set, str, size);
    PyRef list(PyList_New(static_cast<Py_ssize_t>(names.size())));
    // A null list leaves CPython's error set, and throwing PythonErrorAlreadySet carries that
    // error out.
    if (!list) throw PythonErrorAlreadySet{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      PyObject* s = PyUnicode_FromStringAndSize(names[i].data(), static_cast<Py_ssize_t>(names[i].size()));
      if (!s) throw PythonErrorAlreadySet{};
      // The list steals s, so s needs no release. If a later string fails, dropping the list also
      // drops the items already stored; its unfilled slots are still null.
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);  // steals
    }
    return list.release();
  });
}

}  // namespace inkweave::py
