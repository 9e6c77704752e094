// Vector output: the Scene's SVG and PDF exports.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf/pdf_writer.h"
#include "python/args.h"
#include "python/bindings.h"
#include "python/gil.h"
#include "python/results.h"
#include "python/scene_object.h"
#include "svg/svg_writer.h"

namespace inkweave::py {
namespace {

SceneObject* self_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

}  // namespace

// Declares the Python-visible signature of to_pdf. The defaults here are text for the docstring;
// dpi shows "..." and its real value, 200.0, is applied through get_or.
constexpr auto kToPdf =
    method("Scene", "to_pdf", {{"tagged", "False"}, {"title", "None"}, {"alt", "None"}, {"dpi", "..."}},
           "Write the scene as a one-page PDF with embedded subset fonts; tagged=True adds a Figure structure element "
           "with alt text (default dpi 200.0).");

PyObject* scene_to_pdf(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kToPdf> a(args, nargs, kwnames);
    pdf::PdfOptions o;
    o.tagged = a.get<bool>("tagged");
    o.title = a.get<std::optional<std::string>>("title");
    o.alt = a.get<std::optional<std::string>>("alt");
    o.dpi = a.get_or<double>("dpi", 200.0);
    // The comma expression clears both fields. Title and alt reach the writer only when tagged is
    // true; for example, tagged=False with title="x" writes no title.
    if (!o.tagged) o.title.reset(), o.alt.reset();
    SharedBorrow borrow(self_of(self));
    // The PDF is written with the interpreter lock released. The shared borrow held around that
    // work keeps an exclusive borrow, such as add_text, from changing the Scene meanwhile.
    std::vector<std::uint8_t> out = without_gil([&] { return pdf::scene_to_pdf(borrow.scene(), o); });
    return result(Bytes{out});
  });
}
// The method-table entry is built at constant initialisation from the same spec that ArgsOf parses
// against.
constinit const Def kSceneToPdfDef = make_def<kToPdf>(scene_to_pdf);

constexpr auto kToSvg =
    method("Scene", "to_svg", {{"dpi", "..."}},
           "Write the scene as an SVG document with embedded fonts; rasters follow dpi (default 200.0).");

PyObject* scene_to_svg(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kToSvg> a(args, nargs, kwnames);
    const double dpi = a.get_or<double>("dpi", 200.0);
    SharedBorrow borrow(self_of(self));
    // As in to_pdf, the SVG is written without the lock, under a shared borrow.
    std::string out = without_gil([&] { return svg::scene_to_svg(borrow.scene(), dpi); });
    return result(out);
  });
}
constinit const Def kSceneToSvgDef = make_def<kToSvg>(scene_to_svg);

}  // namespace inkweave::py
