// Figure layout and ticks: solve_layout and nice_ticks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/solve.h"
#include "layout/ticks.h"
#include "python/args.h"
#include "python/bindings.h"
#include "python/layout_types.h"
#include "python/results.h"

namespace inkweave::py {

constexpr auto kNiceTicks =
    module_function("nice_ticks", {{"vmin"}, {"vmax"}, {"max_ticks", "7"}},
                    "Nice axis ticks between vmin and vmax as a list of (value, label) tuples.");

PyObject* py_layout_nice_ticks(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kNiceTicks> a(args, nargs, kwnames);
    const double vmin = a.get<double>("vmin");
    const double vmax = a.get<double>("vmax");
    const std::uint64_t max_ticks = a.get<std::uint64_t>("max_ticks");
    const std::vector<layout::Tick> ticks = layout::nice_ticks(vmin, vmax, max_ticks);
    std::vector<std::pair<double, std::string_view>> out;
    out.reserve(ticks.size());
    for (const layout::Tick& t : ticks) out.emplace_back(t.value, t.label);
    return result(out);
  });
}
constinit const Def kNiceTicksDef = make_def<kNiceTicks>(py_layout_nice_ticks);

constexpr auto kSolveLayout =
    module_function("solve_layout",
                    {{"width"},
                     {"height"},
                     {"nrows"},
                     {"ncols"},
                     {"cells"},
                     {"outer_margin", "5.0"},
                     {"hspace", "0.0"},
                     {"wspace", "0.0"},
                     {"suptitle_h", "0.0"},
                     {"legend_w", "0.0"},
                     {"spans", "None"},
                     {"width_ratios", "None"},
                     {"height_ratios", "None"}},
                    "Place every axes of a figure grid and carve its decoration bands; returns a Layout.");

PyObject* py_layout_solve_layout(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kSolveLayout> a(args, nargs, kwnames);
    layout::FigureSpec spec;
    spec.width = a.get<double>("width");
    spec.height = a.get<double>("height");
    spec.nrows = a.get<std::uint64_t>("nrows");
    spec.ncols = a.get<std::uint64_t>("ncols");
    const auto cells = a.get<std::vector<std::array<double, 9>>>("cells");
    spec.outer_margin = a.get<double>("outer_margin");
    spec.hspace = a.get<double>("hspace");
    spec.wspace = a.get<double>("wspace");
    spec.suptitle_h = a.get<double>("suptitle_h");
    spec.legend_w = a.get<double>("legend_w");
    const auto spans = a.get<std::optional<std::vector<std::array<std::uint64_t, 4>>>>("spans");
    spec.width_ratios = a.get<std::optional<std::vector<double>>>("width_ratios").value_or(std::vector<double>{});
    spec.height_ratios = a.get<std::optional<std::vector<double>>>("height_ratios").value_or(std::vector<double>{});

    spec.cells.resize(cells.size());
    std::transform(cells.begin(), cells.end(), spec.cells.begin(), layout::CellBands::from_array);
    if (spans) {
      spec.spans.emplace(spans->size());
      std::transform(spans->begin(), spans->end(), spec.spans->begin(), [](const auto& s) {
        return layout::Span{s[0], s[1], s[2], s[3]};
      });
    }
    return new_layout(layout::solve_layout(spec));
  });
}
constinit const Def kSolveLayoutDef = make_def<kSolveLayout>(py_layout_solve_layout);

}  // namespace inkweave::py
