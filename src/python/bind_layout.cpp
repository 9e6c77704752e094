// Figure layout and ticks: solve_layout and nice_ticks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "layout/solve.h"
#include "layout/ticks.h"
#include "python/args.h"
#include "python/bindings.h"
#include "python/layout_types.h"

namespace inkweave::py {

PyObject* py_layout_nice_ticks(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // The 2 counts the leading parameters read with get, vmin and vmax; max_ticks is read with
    // get_or and falls back to 7 when it is not passed.
    static constexpr Signature sig{"nice_ticks()", {"vmin", "vmax", "max_ticks"}, 2};
    Args a(sig, args, nargs, kwnames);
    const double vmin = a.get<double>(0);
    const double vmax = a.get<double>(1);
    const std::uint64_t max_ticks = a.get_or<std::uint64_t>(2, 7);
    // Each returned Tick becomes one (value, label) tuple, kept in the order nice_ticks produced
    // them.
    const std::vector<layout::Tick> ticks = layout::nice_ticks(vmin, vmax, max_ticks);
    // The list is created at its final length, and every slot is filled below by index with
    // PyList_SET_ITEM. The list stays held in a PyRef until release at the end.
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(ticks.size())));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      PyRef value = check(PyFloat_FromDouble(ticks[i].value));
      PyRef label =
          check(PyUnicode_FromStringAndSize(ticks[i].label.data(), static_cast<Py_ssize_t>(ticks[i].label.size())));
      // PyTuple_Pack takes its own references to value and label, so their PyRefs still drop
      // theirs at the end of each pass. Only the tuple is released, because the next line hands it
      // to the list.
      PyObject* pair = check(PyTuple_Pack(2, value.get(), label.get())).release();
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);  // steals pair
    }
    return list.release();
  });
}

// Copies the Python arguments into a layout::FigureSpec, converts the cell and span rows into
// their layout types, solves the layout and returns the result built by new_layout.
PyObject* py_layout_solve_layout(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // The 5 required parameters are width, height, nrows, ncols and cells, all read with get.
    // Every later parameter is read with get_or or get_opt.
    static constexpr Signature sig{"solve_layout()",
                                   {"width", "height", "nrows", "ncols", "cells", "outer_margin", "hspace", "wspace",
                                    "suptitle_h", "legend_w", "spans", "width_ratios", "height_ratios"},
                                   5};
    Args a(sig, args, nargs, kwnames);
    layout::FigureSpec spec;
    spec.width = a.get<double>(0);
    spec.height = a.get<double>(1);
    spec.nrows = a.get<std::uint64_t>(2);
    spec.ncols = a.get<std::uint64_t>(3);
    // Each cell arrives as a fixed array of 9 doubles and is turned into a CellBands by from_array
    // further down.
    const auto cells = a.get<std::vector<std::array<double, 9>>>(4);
    spec.outer_margin = a.get_or<double>(5, 5.0);
    spec.hspace = a.get_or<double>(6, 0.0);
    spec.wspace = a.get_or<double>(7, 0.0);
    spec.suptitle_h = a.get_or<double>(8, 0.0);
    spec.legend_w = a.get_or<double>(9, 0.0);
    const auto spans = a.get_opt<std::vector<std::array<std::uint64_t, 4>>>(10);
    // Absent ratio lists become empty vectors. Spans are kept as an optional instead, so an absent
    // spans argument stays distinct from an empty list.
    spec.width_ratios = a.get_opt<std::vector<double>>(11).value_or(std::vector<double>{});
    spec.height_ratios = a.get_opt<std::vector<double>>(12).value_or(std::vector<double>{});

    // std::transform writes through the destination iterator and never grows the vector, so
    // spec.cells must already hold one slot per input row.
    spec.cells.resize(cells.size());
    std::transform(cells.begin(), cells.end(), spec.cells.begin(), layout::CellBands::from_array);
    if (spans) {
      // emplace builds the optional vector with one default Span per input row, and the transform
      // then overwrites those Spans in place. Without spans, spec.spans stays unset.
      spec.spans.emplace(spans->size());
      std::transform(spans->begin(), spans->end(), spec.spans->begin(), [](const auto& s) {
        // The four integers map in order onto the Span's four fields; for example, {0, 1, 2, 3}
        // gives Span{0, 1, 2, 3}.
        return layout::Span{s[0], s[1], s[2], s[3]};
      });
    }
    return new_layout(layout::solve_layout(spec));
  });
}

}  // namespace inkweave::py
