// Plot data kernels: range scans, binning and density, contouring. The heavy
// ones convert their arguments to private copies, then run the core with the
// interpreter lock released and build the result after taking it back. The
// range scans keep the lock, so they read numeric arrays in place.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernels/binning.h"
#include "kernels/contour.h"
#include "kernels/ranges.h"
#include "python/args.h"
#include "python/bindings.h"
#include "python/gil.h"

namespace inkweave::py {
namespace {

// The helpers below fill fresh lists and tuples with PyList_SET_ITEM and
// PyTuple_SET_ITEM, which steal the item reference released into them.

PyRef float_list(std::span<const double> values) {
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(values.size())));
  for (std::size_t i = 0; i < values.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), check(PyFloat_FromDouble(values[i])).release());
  return list;
}

PyRef float_pair(double a, double b) {
  PyRef t = check(PyTuple_New(2));
  PyTuple_SET_ITEM(t.get(), 0, check(PyFloat_FromDouble(a)).release());
  PyTuple_SET_ITEM(t.get(), 1, check(PyFloat_FromDouble(b)).release());
  return t;
}

// What the Python objects of a result really take, for the allocation limits
// of the kernels: container objects carry the collector's two-pointer header,
// and the object allocator hands out blocks in steps of 16 bytes.
double object_bytes(Py_ssize_t size, bool tracked) {
  const auto n = static_cast<std::size_t>(size) + (tracked ? 2 * sizeof(void*) : 0);
  return static_cast<double>((n + 15) / 16 * 16);
}
double float_bytes() { return object_bytes(PyFloat_Type.tp_basicsize, false); }
double tuple_bytes(Py_ssize_t n) {
  return object_bytes(PyTuple_Type.tp_basicsize + n * PyTuple_Type.tp_itemsize, true);
}
// A float as an item of a list: the list's slot and the float.
double listed_float_bytes() { return sizeof(PyObject*) + float_bytes(); }
// A tuple of n floats as an item of a list.
double listed_tuple_bytes(Py_ssize_t n) {
  return sizeof(PyObject*) + tuple_bytes(n) + static_cast<double>(n) * float_bytes();
}

PyObject* range_or_none(const std::optional<kernels::Range>& r) {
  if (!r) Py_RETURN_NONE;
  return float_pair(r->lo, r->hi).release();
}

}  // namespace

PyObject* py_kernels_data_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"data_range()", {"values"}, 1};
    Args a(sig, args, nargs, kwnames);
    const F64View values = a.get<F64View>(0);
    return range_or_none(kernels::data_range(values.span()));
  });
}

PyObject* py_kernels_positive_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"positive_range()", {"values"}, 1};
    Args a(sig, args, nargs, kwnames);
    const F64View values = a.get<F64View>(0);
    return range_or_none(kernels::positive_range(values.span()));
  });
}

PyObject* py_kernels_paired_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"paired_range()", {"xs", "ys"}, 2};
    Args a(sig, args, nargs, kwnames);
    // Private copies: converting the second array may run Python code (a
    // sequence's items), which must not see or change the first one mid-call.
    const F64Data xs = a.get<F64Data>(0);
    const F64Data ys = a.get<F64Data>(1);
    const auto r = kernels::paired_range(xs.span(), ys.span());
    if (!r) Py_RETURN_NONE;
    PyRef x = float_pair(r->x.lo, r->x.hi);
    PyRef y = float_pair(r->y.lo, r->y.hi);
    return check(PyTuple_Pack(2, x.get(), y.get())).release();
  });
}

PyObject* py_kernels_offset_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"offset_range()", {"values", "offsets", "two_sided"}, 2};
    Args a(sig, args, nargs, kwnames);
    const F64Data values = a.get<F64Data>(0);  // copies, as for paired_range
    const F64Data offsets = a.get<F64Data>(1);
    const bool two_sided = a.get_or<bool>(2, true);
    return range_or_none(kernels::offset_range(values.span(), offsets.span(), two_sided));
  });
}

PyObject* py_kernels_histogram(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"histogram()", {"values", "bins", "range", "density"}, 2};
    Args a(sig, args, nargs, kwnames);
    F64View view = a.get<F64View>(0);
    const auto bins = a.get<std::uint64_t>(1);
    const auto range = a.get_opt<std::array<double, 2>>(2);
    const bool density = a.get_or<bool>(3, false);
    // The private copy the kernel works on once the lock is released: the
    // conversion's own when it made one (numbers of another type); otherwise
    // copied here, and without a range the data range is found while copying
    // rather than in a second pass over memory.
    F64Data values;
    std::optional<kernels::Range> r;
    if (range) r = kernels::Range{(*range)[0], (*range)[1]};
    if (view.is_copy()) {
      values = view.take_copy();
      if (!r) r = kernels::data_range(values.span()).value_or(kernels::Range{0.0, 1.0});
    } else {
      const std::span<const double> src = view.span();
      values.values.resize(src.size());
      if (r)
        std::copy(src.begin(), src.end(), values.values.begin());
      else
        r = kernels::copy_with_data_range(src, values.values.data()).value_or(kernels::Range{0.0, 1.0});
    }
    const kernels::Histogram h =
        without_gil([&] { return kernels::histogram(values.span(), bins, r, density, listed_float_bytes()); });
    PyRef edges = float_list(h.edges);
    PyRef counts = float_list(h.counts);
    return check(PyTuple_Pack(2, edges.get(), counts.get())).release();
  });
}

PyObject* py_kernels_hist2d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"hist2d()", {"xs", "ys", "nx", "ny", "xlo", "xhi", "ylo", "yhi"}, 8};
    Args a(sig, args, nargs, kwnames);
    const F64Data xs = a.get<F64Data>(0);
    const F64Data ys = a.get<F64Data>(1);
    const auto nx = a.get<std::uint64_t>(2);
    const auto ny = a.get<std::uint64_t>(3);
    const double xlo = a.get<double>(4), xhi = a.get<double>(5);
    const double ylo = a.get<double>(6), yhi = a.get<double>(7);
    const std::vector<double> counts = without_gil(
        [&] { return kernels::hist2d(xs.span(), ys.span(), nx, ny, xlo, xhi, ylo, yhi, listed_float_bytes()); });
    return float_list(counts).release();
  });
}

PyObject* py_kernels_gaussian_kde(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"gaussian_kde()", {"samples", "grid", "bandwidth"}, 3};
    Args a(sig, args, nargs, kwnames);
    const auto samples = a.get<std::vector<double>>(0);
    const auto grid = a.get<std::vector<double>>(1);
    const double bandwidth = a.get<double>(2);
    const std::vector<double> density = without_gil([&] { return kernels::gaussian_kde(samples, grid, bandwidth); });
    return float_list(density).release();
  });
}

PyObject* py_kernels_hexbin(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"hexbin()", {"xs", "ys", "gridsize", "xlo", "xhi", "ylo", "yhi"}, 7};
    Args a(sig, args, nargs, kwnames);
    const F64Data xs = a.get<F64Data>(0);
    const F64Data ys = a.get<F64Data>(1);
    const auto gridsize = a.get<std::uint64_t>(2);
    const double xlo = a.get<double>(3), xhi = a.get<double>(4);
    const double ylo = a.get<double>(5), yhi = a.get<double>(6);
    const std::vector<kernels::HexCell> cells = without_gil(
        [&] { return kernels::hexbin(xs.span(), ys.span(), gridsize, xlo, xhi, ylo, yhi, listed_tuple_bytes(3)); });
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(cells.size())));
    for (std::size_t i = 0; i < cells.size(); ++i) {
      PyRef t = check(PyTuple_New(3));
      PyTuple_SET_ITEM(t.get(), 0, check(PyFloat_FromDouble(cells[i].x)).release());
      PyTuple_SET_ITEM(t.get(), 1, check(PyFloat_FromDouble(cells[i].y)).release());
      PyTuple_SET_ITEM(t.get(), 2, check(PyFloat_FromDouble(cells[i].count)).release());
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t.release());
    }
    return list.release();
  });
}

PyObject* py_kernels_contour_lines(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"contour_lines()", {"values", "w", "h", "levels"}, 4};
    Args a(sig, args, nargs, kwnames);
    const F64Data values = a.get<F64Data>(0);
    const auto w = a.get<std::uint64_t>(1);
    const auto h = a.get<std::uint64_t>(2);
    const F64Data levels = a.get<F64Data>(3);
    // Each polyline is a (level, closed, points) tuple holding a list.
    const double line_bytes = sizeof(PyObject*) + tuple_bytes(3) + object_bytes(PyList_Type.tp_basicsize, true) +
                              object_bytes(PyLong_Type.tp_basicsize + PyLong_Type.tp_itemsize, false);
    const std::vector<kernels::Polyline> lines = without_gil(
        [&] { return kernels::contour_lines(values.span(), w, h, levels.span(), listed_tuple_bytes(2), line_bytes); });
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(lines.size())));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const kernels::Polyline& pl = lines[i];
      PyRef pts = check(PyList_New(static_cast<Py_ssize_t>(pl.points.size())));
      for (std::size_t k = 0; k < pl.points.size(); ++k)
        PyList_SET_ITEM(pts.get(), static_cast<Py_ssize_t>(k), float_pair(pl.points[k].x, pl.points[k].y).release());
      PyRef level = check(PyLong_FromUnsignedLong(pl.level));
      PyRef item = check(PyTuple_Pack(3, level.get(), pl.closed ? Py_True : Py_False, pts.get()));
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list.release();
  });
}

PyObject* py_kernels_contourf_image(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"contourf_image()", {"values", "w", "h", "edges", "band_lut", "upsample"}, 6};
    Args a(sig, args, nargs, kwnames);
    const F64Data values = a.get<F64Data>(0);
    const auto w = a.get<std::uint64_t>(1);
    const auto h = a.get<std::uint64_t>(2);
    const F64Data edges = a.get<F64Data>(3);
    const ByteArray lut = a.get<ByteArray>(4);
    const auto upsample = a.get<std::uint64_t>(5);
    const kernels::RgbaImage img =
        without_gil([&] { return kernels::contourf_image(values.span(), w, h, edges.span(), lut.bytes, upsample); });
    PyRef bytes = check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(img.rgba.data()),
                                                  static_cast<Py_ssize_t>(img.rgba.size())));
    PyRef width = check(PyLong_FromUnsignedLongLong(img.width));
    PyRef height = check(PyLong_FromUnsignedLongLong(img.height));
    return check(PyTuple_Pack(3, bytes.get(), width.get(), height.get())).release();
  });
}

}  // namespace inkweave::py
