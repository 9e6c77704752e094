// Runs the vector loops and whole exports once per compiled instruction set:
// each loop must give the bits of its scalar rule, and every kernel result and
// every export must be the same bytes whichever target ran.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/numbers.h"
#include "codec/png_internal.h"
#include "codec/png_writer.h"
#include "kernels/binning.h"
#include "kernels/loops_internal.h"
#include "kernels/ranges.h"
#include "raster/render.h"
#include "scene/scene.h"
#include "simd_targets.h"

using namespace inkweave;
using namespace inkweave::kernels;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Mostly ordinary values, salted with what breaks vector code: NaN, both
// infinities, both zeros, subnormals, huge values and the given exact values
// (bounds and bin edges).
std::vector<double> hostile(std::size_t n, unsigned seed, double spread, const std::vector<double>& exact = {}) {
  // Each value draws k from 0 to 99. Of every 100, 4 are NaN; 2 each are +infinity, -infinity, +0
  // and -0; 2 are multiples of the smallest subnormal (positive for k = 12, negative for 13); and
  // 1 is 1e300. Another 10 come from exact when it is given, and the rest are normal with the
  // given spread.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, spread);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<double> v(n);
  for (double& x : v) {
    const int k = pick(rng);
    if (k < 4)
      x = kNaN;
    else if (k < 6)
      x = kInf;
    else if (k < 8)
      x = -kInf;
    else if (k < 10)
      x = 0.0;
    else if (k < 12)
      x = -0.0;
    else if (k < 14)
      x = (k & 1 ? -1 : 1) * 4.9e-324 * static_cast<double>(pick(rng) + 1);
    else if (k < 15)
      x = (k & 1 ? -1 : 1) * 1e300;
    else if (k < 25 && !exact.empty())
      x = exact[static_cast<std::size_t>(pick(rng)) % exact.size()];
    else
      x = normal(rng);
  }
  return v;
}

// Compares bit patterns, so -0 and +0 differ and a NaN equals a NaN with the same payload, unlike
// with ==.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Appends the raw bytes of n objects, so the results of different targets are compared byte for
// byte.
template <class T>
void append(std::string& out, const T* p, std::size_t n) {
  out.append(reinterpret_cast<const char*>(p), n * sizeof(T));
}
void append(std::string& out, double v) { append(out, &v, 1); }

// Lengths around every vector width and its unrolled multiples.
constexpr std::size_t kLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 65, 1037};

// Packed arrays of the types with a vector loop: random bits, so every
// integer range, rounding case, subnormal and NaN payload turns up.
void check_number_loops() {
  // Random bytes are read as each type, starting one byte into the buffer so that element loads
  // are unaligned. The vector loop at stride number_size(t) must match the per-element scalar
  // conversion bit for bit.
  std::mt19937_64 rng(7);
  for (NumberType t : {NumberType::Float32, NumberType::Int32, NumberType::Int64, NumberType::UInt8})
    for (std::size_t n : kLengths) {
      const std::size_t size = number_size(t);
      std::vector<std::byte> raw(n * size + 1);
      for (std::byte& b : raw) b = static_cast<std::byte>(rng());
      // Unaligned on purpose: arrays sliced from a byte buffer are.
      const std::byte* first = raw.data() + 1;
      const NumberFormat f{t, false};
      std::vector<double> out(n);
      numbers_to_f64(f, first, static_cast<std::ptrdiff_t>(size), n, out.data());
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(same_bits(out[i], number_to_f64_scalar(f, first + i * size)))
            << static_cast<int>(t) << " n " << n << " at " << i;
    }
}

// Seed 3 uses a spread of 1e-300, which puts ordinary draws near the subnormal range. Finite min
// and max may differ only in the sign of a zero, while positive min and max must match exactly.
void check_range_loops() {
  for (std::size_t n : kLengths)
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const auto v = hostile(n, seed, seed == 3 ? 1e-300 : 10.0);
      double lo, hi, rlo, rhi;
      detail::finite_min_max(v.data(), n, lo, hi);
      detail::finite_min_max_scalar(v.data(), n, rlo, rhi);
      // The sign of a zero bound is the caller's to settle.
      EXPECT_TRUE(same_bits(lo, rlo) || (lo == 0.0 && rlo == 0.0)) << n << " " << lo << " " << rlo;
      EXPECT_TRUE(same_bits(hi, rhi) || (hi == 0.0 && rhi == 0.0)) << n << " " << hi << " " << rhi;
      detail::positive_min_max(v.data(), n, lo, hi);
      detail::positive_min_max_scalar(v.data(), n, rlo, rhi);
      EXPECT_TRUE(same_bits(lo, rlo) && same_bits(hi, rhi)) << n;
    }
}

void check_binning_loops() {
  // Layouts given as lo, hi, width and count: an uneven third, 100 and 5000 bins, a single bin, a
  // reversed range with a negative width, an infinite width, and bins near the subnormal range.
  const detail::Bins1D bins[] = {{-2.0, 2.0, 4.0 / 3.0, 3},    {-2.0, 2.0, 0.04, 100}, {-2.0, 2.0, 4.0 / 5000.0, 5000},
                                 {0.0, 1.0, 1.0, 1},           {1.0, 0.0, -0.1, 10},   {-1e308, 1e308, kInf, 7},
                                 {-1e-300, 1e-300, 2e-301, 10}};
  for (const auto& b : bins)
    for (std::size_t n : kLengths) {
      // The values are salted with both edges, one step past lo, the negated width and a
      // subnormal.
      const auto v = hostile(n, static_cast<unsigned>(n), 1.5, {b.lo, b.hi, b.lo + b.width, -b.width, 1e-320});
      // Both outputs start at -1, so the returned counts and every bin written must agree between
      // the vector and scalar code.
      std::vector<double> got(b.nbins, -1.0), want(b.nbins, -1.0);
      EXPECT_EQ(detail::count_bins(v.data(), n, b, got.data()), detail::count_bins_scalar(v.data(), n, b, want.data()));
      EXPECT_EQ(got, want) << "bins " << b.nbins << " n " << n;
    }

  const detail::Grid2D grids[] = {{-3.0, 3.0, -2.0, 2.0, 6.0, 4.0, 7, 5},
                                  {-kInf, kInf, 0.0, 1.0, kInf, 1.0, 4, 3},  // NaN quotients land in bin 0
                                  {1.0, 0.0, 1.0, 0.0, 1.0, 1.0, 3, 3},      // reversed: nothing counts
                                  {-4.0, 4.0, -4.0, 4.0, 8.0, 8.0, 300, 200}};
  for (const auto& g : grids)
    for (std::size_t n : kLengths) {
      const auto xs = hostile(n, 7 + static_cast<unsigned>(n), 2.0, {g.xlo, g.xhi, 0.5});
      const auto ys = hostile(n, 9 + static_cast<unsigned>(n), 2.0, {g.ylo, g.yhi, 0.25});
      // The slot after the nx x ny cells is compared too.
      std::vector<double> got(g.nx * g.ny + 1, 0.0), want(g.nx * g.ny + 1, 0.0);
      detail::count_cells(xs.data(), ys.data(), n, g, got.data());
      detail::count_cells_scalar(xs.data(), ys.data(), n, g, want.data());
      EXPECT_EQ(got, want) << "grid " << g.nx << " x " << g.ny << " n " << n;
    }

  const detail::HexGrid hexes[] = {{-3.0000000006, -3.0, 0.6000000001, 1.2, 10, 5},
                                   {-kInf, 0.0, kInf, 1.0, 4, 2},  // NaN lattice coordinates
                                   {-0.1, -0.1, 0.2, 0.2, 1, 1},
                                   {-4.0, -4.0, 0.08, 8.0 / 57.0, 100, 57},
                                   {-4.0, -4.0, 0.5, 0.5, 16, 9}};  // exact quarter steps give ties
  for (const auto& g : hexes)
    for (std::size_t n : kLengths) {
      auto xs = hostile(n, 11 + static_cast<unsigned>(n), 2.0, {g.xmin, 0.0});
      auto ys = hostile(n, 13 + static_cast<unsigned>(n), 2.0, {g.ymin, 0.0});
      // Every third point on a quarter-step grid: equally near both lattices,
      // or on the rounding boundary of one.
      for (std::size_t i = 0; i < n; i += 3) {
        // x walks 0 to 10 quarter steps of sx through i % 11, and y walks 0 to 6 quarter steps of
        // sy through i / 3 % 7.
        xs[i] = g.xmin + 0.25 * g.sx * static_cast<double>(i % 11);
        ys[i] = g.ymin + 0.25 * g.sy * static_cast<double>(i / 3 % 7);
      }
      // Room for a lattice of (nx + 1) x (ny + 1) points, a second lattice of nx x ny, and one
      // more slot. For 10 x 5 that is 66 + 50 + 1 = 117.
      const std::size_t slots = (g.nx + 1) * (g.ny + 1) + g.nx * g.ny + 1;
      std::vector<double> got(slots, 0.0), want(slots, 0.0);
      detail::count_hexes(xs.data(), ys.data(), n, g, got.data());
      detail::count_hexes_scalar(xs.data(), ys.data(), n, g, want.data());
      EXPECT_EQ(got, want) << "hexes " << g.nx << " n " << n;
    }
}

// Every filter type from 0 to 4, and the per-type cost totals, must match the scalar code on whole
// rows and on slices.
void check_png_filter_loops() {
  std::mt19937 rng(3);
  for (std::size_t len : {1u, 4u, 5u, 8u, 63u, 64u, 65u, 200u, 1031u}) {
    // Uniform bytes reach every predictor case; bytes near 0 and 255 reach
    // the extremes of the Paeth distances.
    for (int kind = 0; kind < 2; ++kind) {
      std::vector<std::uint8_t> row(len), above(len);
      for (std::size_t i = 0; i < len; ++i) {
        // In kind 1, each byte is within 3 of either 0 or 255.
        row[i] = static_cast<std::uint8_t>(kind == 0 ? rng() : (rng() & 1 ? 255 - (rng() & 3) : rng() & 3));
        above[i] = static_cast<std::uint8_t>(kind == 0 ? rng() : (rng() & 1 ? 255 - (rng() & 3) : rng() & 3));
      }
      // Three ranges: the whole row, from a third of the way in to the end, and from 2 to just
      // past the middle. When len is 1, the last range starts past its end and is skipped.
      for (auto [begin, end] : {std::pair<std::size_t, std::size_t>{0, len}, {len / 3, len}, {2, len / 2 + 1}}) {
        if (begin > end) continue;
        std::uint64_t got[5] = {0, 0, 0, 0, 0}, want[5] = {0, 0, 0, 0, 0};
        codec::png::detail::add_filter_costs(row.data(), above.data(), begin, end, got);
        codec::png::detail::add_filter_costs_scalar(row.data(), above.data(), begin, end, want);
        EXPECT_TRUE(std::equal(got, got + 5, want)) << "costs, len " << len << " from " << begin;
        for (std::uint8_t type = 0; type < 5; ++type) {
          // Both outputs are prefilled with 0xA5, so any bytes outside begin to end must be left
          // the same by both versions.
          std::vector<std::uint8_t> a(len, 0xA5), b(len, 0xA5);
          codec::png::detail::apply_filter(type, row.data(), above.data(), begin, end, a.data());
          codec::png::detail::apply_filter_scalar(type, row.data(), above.data(), begin, end, b.data());
          EXPECT_EQ(a, b) << "filter " << int(type) << ", len " << len << " from " << begin;
        }
      }
    }
  }
}

// Public kernel results, as bytes.
std::string kernel_outputs() {
  // Prefixes of 0, 5, 17 and all 20011 values cover empty and short inputs. An absent range writes
  // 12345 for both ends, so its absence is recorded in the bytes.
  std::string out;
  const auto v = hostile(20011, 42, 3.0, {0.0, -0.0, 1.0, -1.0});
  const auto w = hostile(20011, 43, 3.0, {0.0, -0.0, 0.5});
  for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{17}, v.size()}) {
    const std::span<const double> s(v.data(), n);
    for (const auto& r : {data_range(s), positive_range(s)}) {
      append(out, r ? r->lo : 12345.0);
      append(out, r ? r->hi : 12345.0);
    }
  }
  // Histograms are built with and without a fixed range, with bin counts from one to 4097.
  for (auto range : {std::optional<Range>{}, std::optional<Range>{Range{-1.0, 1.0}}})
    for (std::uint64_t bins : {1u, 10u, 4097u}) {
      const Histogram h = histogram(v, bins, range, true);
      append(out, h.edges.data(), h.edges.size());
      append(out, h.counts.data(), h.counts.size());
    }
  const auto h2 = hist2d(v, w, 40, 30, -2.0, 2.0, -1.5, 1.5);
  append(out, h2.data(), h2.size());
  for (std::uint64_t gridsize : {0u, 7u, 50u}) {
    // Gridsize 0 is included, whatever hexbin returns for it. Each cell appends three doubles,
    // starting at its x.
    const auto hb = hexbin(v, w, gridsize, -3.0, 3.0, -3.0, 3.0);
    for (const auto& c : hb) append(out, &c.x, 3);
  }
  return out;
}

// PNG exports: noise rasters of awkward widths, and a rendered scene with
// clipping, group opacity and translucent fills, opaque and transparent.
std::string export_outputs() {
  // Every seventh byte is random, and the rest form a ramp plus two random low bits. The widths
  // are 1, 3, 17 and 129, each at height 9.
  std::string out;
  std::mt19937 rng(5);
  for (std::uint32_t width : {1u, 3u, 17u, 129u}) {
    const std::uint32_t height = 9;
    std::vector<std::uint8_t> px(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
      px[i] = static_cast<std::uint8_t>(i % 7 == 0 ? rng() : (i / 4) * 3 + (rng() & 3));
    const auto png = codec::png::encode_still(px, width, height, 2835);
    append(out, png.data(), png.size());
  }
  // A 400-point sine line, followed by nested groups: a circle clip at opacity 0.55 around a
  // rectangle clip, which holds a translucent red box. The scene is rendered both opaque and
  // transparent.
  scene::Scene s(160, 120);
  std::vector<scene::Point> pts;
  for (int i = 0; i < 400; ++i) pts.push_back({5 + i * 0.375, 60 + 50 * std::sin(i * 0.05)});
  scene::PathNode line;
  line.path = scene::polyline_path(pts, false);
  scene::Stroke st;
  st.width = 1.5;
  st.color = {31, 119, 180, 255};
  line.stroke = st;
  s.push(std::move(line));
  s.begin_group({}, scene::ClipPath{scene::circle_path(80, 60, 45), scene::FillRule::NonZero}, 0.55f);
  s.begin_group({}, scene::ClipPath{scene::rect_path(40, 20, 90, 70), scene::FillRule::NonZero}, 1.0f);
  scene::PathNode box;
  box.path = scene::rect_path(30, 10, 100, 90);
  box.fill = scene::Color{200, 30, 30, 170};
  s.push(std::move(box));
  s.end_group();
  s.end_group();
  for (bool transparent : {false, true}) {
    const auto png = raster::scene_to_png(s, 150.0, transparent);
    append(out, png.data(), png.size());
  }
  return out;
}

}  // namespace

// Each available target runs the scalar-rule checks and then stores its kernel and export bytes.
// Afterwards, every target's bytes must equal those of the first target, and at least one target
// must have run.
TEST(Simd, EveryTargetMatchesTheScalarRulesAndEveryOtherTarget) {
  std::vector<std::string> names, kernels, exports;
  inkweave::testing::for_each_simd_target([&](const std::string& name) {
    check_number_loops();
    check_range_loops();
    check_binning_loops();
    check_png_filter_loops();
    names.push_back(name);
    kernels.push_back(kernel_outputs());
    exports.push_back(export_outputs());
  });
  ASSERT_FALSE(names.empty());
  for (std::size_t i = 1; i < names.size(); ++i) {
    EXPECT_TRUE(kernels[i] == kernels[0]) << "kernel results of " << names[i] << " differ from " << names[0];
    EXPECT_TRUE(exports[i] == exports[0]) << "exports of " << names[i] << " differ from " << names[0];
  }
}
