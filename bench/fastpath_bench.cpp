// Times the line fast path on its own and reports how many points thinning
// keeps: the W1 line (x = linspace(0, 100, n), y = sin x + 0.1 noise) on a
// 6.4 x 4.8 in page, mapped as a default plot area at 200 dpi would map it.
//
//   build/dev/fastpath_bench [n]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "fastpath/draw.h"

int main(int argc, char** argv) {
  using namespace inkweave;
  const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  std::mt19937_64 rng(0);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> xs(n), ys(n);
  for (std::size_t i = 0; i < n; ++i) {
    xs[i] = n > 1 ? 100.0 * static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
    ys[i] = std::sin(xs[i]) + 0.1 * noise(rng);
  }
  const double w = 6.4 * 72, h = 4.8 * 72, x0 = 0.125 * w, x1 = 0.9 * w, y0 = 0.12 * h, y1 = 0.89 * h;
  fastpath::AxisMap map;
  map.ax = (x1 - x0) / 100;
  map.bx = x0;
  map.ay = (y0 - y1) / 3;
  map.by = y1 + map.ay * 1.5;
  // The scene is in points; at 200 dpi a tolerance of 0.1 device units is
  // what the plotting layer passes after scaling, so take it as given.
  for (double tau : {0.1, 0.1 * 72 / 200}) {
    std::size_t kept = 0;
    double best = 1e300;
    for (int rep = 0; rep < 5; ++rep) {
      const auto t0 = std::chrono::steady_clock::now();
      const scene::PathNode node = fastpath::line_node(xs, ys, map, scene::Stroke{}, true, tau);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      best = std::min(best, ms);
      kept = node.path.size();
    }
    std::printf("n %zu  tolerance %.3f: kept %zu points (%.1f%%), line_node %.1f ms\n", n, tau, kept,
                100.0 * static_cast<double>(kept) / static_cast<double>(n), best);
  }
}
