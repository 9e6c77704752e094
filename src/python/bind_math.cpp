// Math typesetting: the Scene's three math methods.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "math/entry.h"
#include "python/args.h"
#include "python/bindings.h"
#include "python/results.h"
#include "python/scene_object.h"
#include "text/fonts.h"

namespace inkweave::py {
namespace {

SceneObject* self_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

// The registry of the moment: body faces, then the math face, then the set.
struct CallFonts {
  std::array<text::FontData, 4> body = text::body_faces();
  text::FontData math = text::math_font();
  text::MathFontSet set;
  explicit CallFonts(const std::string& selector) : set(text::math_fonts(math, body, selector)) {}
};

}  // namespace

constexpr auto kAddMath =
    method("Scene", "add_math", {{"x"}, {"y"}, {"text"}, {"size"}, {"color", "..."}, {"font", "\"body\""}},
           "Append text with TeX-like math between dollar signs, left end of the baseline at (x, y).");

PyObject* scene_add_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kAddMath> a(args, nargs, kwnames);
    const double x = a.get<double>("x"), y = a.get<double>("y");
    const std::string str = a.get<std::string>("text");
    const float size = static_cast<float>(a.get<double>("size"));
    const auto color = a.get_or<std::array<std::uint8_t, 4>>("color", {0, 0, 0, 255});
    const CallFonts fonts(a.get<std::string>("font"));
    // Layout needs nothing of the scene, so a failure leaves it untouched.
    std::vector<scene::Node> nodes =
        math::layout_nodes(math::build_layout(fonts.set, str, size), x, y, {color[0], color[1], color[2], color[3]});
    ExclusiveBorrow borrow(self_of(self));
    for (auto& n : nodes) borrow.scene().push(std::move(n));
    Py_RETURN_NONE;
  });
}
constinit const Def kSceneAddMathDef = make_def<kAddMath>(scene_add_math);

constexpr auto kMeasureMath =
    method("Scene", "measure_math", {{"text"}, {"size"}, {"font", "\"body\""}},
           "(width, ascent, depth) in points of text with math between dollar signs, as add_math sets it.");

PyObject* scene_measure_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kMeasureMath> a(args, nargs, kwnames);
    const std::string str = a.get<std::string>("text");
    const float size = static_cast<float>(a.get<double>("size"));
    const CallFonts fonts(a.get<std::string>("font"));
    SharedBorrow borrow(self_of(self));
    const math::Layout box = math::build_layout(fonts.set, str, size);
    return result(std::array{box.width, box.height, box.depth});
  });
}
constinit const Def kSceneMeasureMathDef = make_def<kMeasureMath>(scene_measure_math);

constexpr auto kMathUnknownCommands =
    method("Scene", "math_unknown_commands", {{"text"}, {"size"}, {"font", "\"body\""}},
           "Names (without the backslash) of the math commands in text that are not implemented, in order.");

PyObject* scene_math_unknown_commands(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kMathUnknownCommands> a(args, nargs, kwnames);
    const std::string str = a.get<std::string>("text");
    const float size = static_cast<float>(a.get<double>("size"));
    const CallFonts fonts(a.get<std::string>("font"));
    SharedBorrow borrow(self_of(self));
    const std::vector<std::string> names = math::unknown_commands(fonts.set, str, size);
    return result(names);
  });
}
constinit const Def kSceneMathUnknownCommandsDef = make_def<kMathUnknownCommands>(scene_math_unknown_commands);

}  // namespace inkweave::py
