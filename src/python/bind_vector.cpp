// Vector output: the Scene's SVG and PDF exports.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf/pdf_writer.h"
#include "python/args.h"
#include "python/bindings.h"
#include "python/gil.h"
#include "python/scene_object.h"
#include "svg/svg_writer.h"

namespace inkweave::py {
namespace {

SceneObject* self_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

}  // namespace

PyObject* scene_to_pdf(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.to_pdf()", {"tagged", "title", "alt", "dpi"}, 0};
    Args a(sig, args, nargs, kwnames);
    pdf::PdfOptions o;
    o.tagged = a.get_or<bool>(0, false);
    o.title = a.get_opt<std::string>(1);
    o.alt = a.get_opt<std::string>(2);
    o.dpi = a.get_or<double>(3, 200.0);
    if (!o.tagged) o.title.reset(), o.alt.reset();
    SharedBorrow borrow(self_of(self));
    std::vector<std::uint8_t> out = without_gil([&] { return pdf::scene_to_pdf(borrow.scene(), o); });
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out.data()), static_cast<Py_ssize_t>(out.size()));
  });
}

PyObject* scene_to_svg(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"Scene.to_svg()", {"dpi"}, 0};
    Args a(sig, args, nargs, kwnames);
    const double dpi = a.get_or<double>(0, 200.0);
    SharedBorrow borrow(self_of(self));
    std::string out = without_gil([&] { return svg::scene_to_svg(borrow.scene(), dpi); });
    return PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
  });
}

}  // namespace inkweave::py
