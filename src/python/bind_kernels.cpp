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
#include "python/results.h"

namespace inkweave::py {
namespace {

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
  return result(std::pair{r->lo, r->hi});
}

}  // namespace

constexpr auto kDataRange =
    module_function("data_range", {{"values"}}, "Finite (min, max) of values, or None when no value is finite.");

PyObject* py_kernels_data_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kDataRange> a(args, nargs, kwnames);
    const F64View values = a.get<F64View>("values");
    return range_or_none(kernels::data_range(values.span()));
  });
}
constinit const Def kDataRangeDef = make_def<kDataRange>(py_kernels_data_range);

constexpr auto kPositiveRange =
    module_function("positive_range", {{"values"}}, "(min, max) of the finite values above zero, or None.");

PyObject* py_kernels_positive_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kPositiveRange> a(args, nargs, kwnames);
    const F64View values = a.get<F64View>("values");
    return range_or_none(kernels::positive_range(values.span()));
  });
}
constinit const Def kPositiveRangeDef = make_def<kPositiveRange>(py_kernels_positive_range);

constexpr auto kPairedRange =
    module_function("paired_range", {{"xs"}, {"ys"}},
                    "((xmin, xmax), (ymin, ymax)) of the pairs with both coordinates finite, or None.");

PyObject* py_kernels_paired_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kPairedRange> a(args, nargs, kwnames);
    // Private copies: converting the second array may run Python code (a
    // sequence's items), which must not see or change the first one mid-call.
    const F64Data xs = a.get<F64Data>("xs");
    const F64Data ys = a.get<F64Data>("ys");
    const auto r = kernels::paired_range(xs.span(), ys.span());
    if (!r) Py_RETURN_NONE;
    return result(std::pair{std::pair{r->x.lo, r->x.hi}, std::pair{r->y.lo, r->y.hi}});
  });
}
constinit const Def kPairedRangeDef = make_def<kPairedRange>(py_kernels_paired_range);

constexpr auto kOffsetRange =
    module_function("offset_range", {{"values"}, {"offsets"}, {"two_sided", "True"}},
                    "Finite (min, max) of values minus (when two-sided) and plus offsets, or None.");

PyObject* py_kernels_offset_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kOffsetRange> a(args, nargs, kwnames);
    const F64Data values = a.get<F64Data>("values");  // copies, as for paired_range
    const F64Data offsets = a.get<F64Data>("offsets");
    const bool two_sided = a.get<bool>("two_sided");
    return range_or_none(kernels::offset_range(values.span(), offsets.span(), two_sided));
  });
}
constinit const Def kOffsetRangeDef = make_def<kOffsetRange>(py_kernels_offset_range);

constexpr auto kHistogram =
    module_function("histogram", {{"values"}, {"bins"}, {"range", "None"}, {"density", "False"}},
                    "Bin edges and counts of the finite values as (edges, counts) lists.");

PyObject* py_kernels_histogram(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kHistogram> a(args, nargs, kwnames);
    F64View view = a.get<F64View>("values");
    const auto bins = a.get<std::uint64_t>("bins");
    const auto range = a.get<std::optional<std::array<double, 2>>>("range");
    const bool density = a.get<bool>("density");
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
    return result(std::tie(h.edges, h.counts));
  });
}
constinit const Def kHistogramDef = make_def<kHistogram>(py_kernels_histogram);

constexpr auto kHist2d = module_function("hist2d", {{"xs"}, {"ys"}, {"nx"}, {"ny"}, {"xlo"}, {"xhi"}, {"ylo"}, {"yhi"}},
                                         "Counts of (x, y) pairs on an nx x ny grid as a flat list, x bin fastest.");

PyObject* py_kernels_hist2d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kHist2d> a(args, nargs, kwnames);
    const F64Data xs = a.get<F64Data>("xs");
    const F64Data ys = a.get<F64Data>("ys");
    const auto nx = a.get<std::uint64_t>("nx");
    const auto ny = a.get<std::uint64_t>("ny");
    const double xlo = a.get<double>("xlo"), xhi = a.get<double>("xhi");
    const double ylo = a.get<double>("ylo"), yhi = a.get<double>("yhi");
    const std::vector<double> counts = without_gil(
        [&] { return kernels::hist2d(xs.span(), ys.span(), nx, ny, xlo, xhi, ylo, yhi, listed_float_bytes()); });
    return result(counts);
  });
}
constinit const Def kHist2dDef = make_def<kHist2d>(py_kernels_hist2d);

constexpr auto kGaussianKde = module_function("gaussian_kde", {{"samples"}, {"grid"}, {"bandwidth"}},
                                              "Gaussian kernel density of samples at each grid point.");

PyObject* py_kernels_gaussian_kde(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kGaussianKde> a(args, nargs, kwnames);
    const auto samples = a.get<std::vector<double>>("samples");
    const auto grid = a.get<std::vector<double>>("grid");
    const double bandwidth = a.get<double>("bandwidth");
    const std::vector<double> density = without_gil([&] { return kernels::gaussian_kde(samples, grid, bandwidth); });
    return result(density);
  });
}
constinit const Def kGaussianKdeDef = make_def<kGaussianKde>(py_kernels_gaussian_kde);

constexpr auto kHexbin = module_function("hexbin", {{"xs"}, {"ys"}, {"gridsize"}, {"xlo"}, {"xhi"}, {"ylo"}, {"yhi"}},
                                         "Counts on two hexagon-centre lattices as a list of (x, y, count) tuples.");

PyObject* py_kernels_hexbin(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kHexbin> a(args, nargs, kwnames);
    const F64Data xs = a.get<F64Data>("xs");
    const F64Data ys = a.get<F64Data>("ys");
    const auto gridsize = a.get<std::uint64_t>("gridsize");
    const double xlo = a.get<double>("xlo"), xhi = a.get<double>("xhi");
    const double ylo = a.get<double>("ylo"), yhi = a.get<double>("yhi");
    const std::vector<kernels::HexCell> cells = without_gil(
        [&] { return kernels::hexbin(xs.span(), ys.span(), gridsize, xlo, xhi, ylo, yhi, listed_tuple_bytes(3)); });
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(cells.size())));
    for (std::size_t i = 0; i < cells.size(); ++i) {
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                      make_tuple(cells[i].x, cells[i].y, cells[i].count).release());  // steals the item
    }
    return list.release();
  });
}
constinit const Def kHexbinDef = make_def<kHexbin>(py_kernels_hexbin);

constexpr auto kContourLines =
    module_function("contour_lines", {{"values"}, {"w"}, {"h"}, {"levels"}},
                    "Iso-lines of a row-major grid as (level index, closed, [(x, y), ...]) tuples.");

PyObject* py_kernels_contour_lines(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kContourLines> a(args, nargs, kwnames);
    const F64Data values = a.get<F64Data>("values");
    const auto w = a.get<std::uint64_t>("w");
    const auto h = a.get<std::uint64_t>("h");
    const F64Data levels = a.get<F64Data>("levels");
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
        PyList_SET_ITEM(pts.get(), static_cast<Py_ssize_t>(k), make_tuple(pl.points[k].x, pl.points[k].y).release());
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), make_tuple(pl.level, pl.closed, pts).release());
    }
    return list.release();
  });
}
constinit const Def kContourLinesDef = make_def<kContourLines>(py_kernels_contour_lines);

constexpr auto kContourfImage =
    module_function("contourf_image", {{"values"}, {"w"}, {"h"}, {"edges"}, {"band_lut"}, {"upsample"}},
                    "Filled contour bands of a grid as an RGBA image: (bytes, width, height).");

PyObject* py_kernels_contourf_image(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kContourfImage> a(args, nargs, kwnames);
    const F64Data values = a.get<F64Data>("values");
    const auto w = a.get<std::uint64_t>("w");
    const auto h = a.get<std::uint64_t>("h");
    const F64Data edges = a.get<F64Data>("edges");
    const ByteArray lut = a.get<ByteArray>("band_lut");
    const auto upsample = a.get<std::uint64_t>("upsample");
    const kernels::RgbaImage img =
        without_gil([&] { return kernels::contourf_image(values.span(), w, h, edges.span(), lut.bytes, upsample); });
    return result(std::tuple{Bytes{img.rgba}, img.width, img.height});
  });
}
constinit const Def kContourfImageDef = make_def<kContourfImage>(py_kernels_contourf_image);

}  // namespace inkweave::py
