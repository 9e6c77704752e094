#include "color/cvd.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"

namespace inkweave::color {
namespace {

// Full-severity dichromacy matrices on linear-light RGB (rows give r', g', b'),
// from Machado, Oliveira and Fernandes (2009), to six decimals.
constexpr double kMatrices[3][3][3] = {
    {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}},
    {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}},
    {{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}},
};

// Smallest distance over all unordered pairs. A NaN distance never wins, so an
// undefined colour cannot make a table look perfectly separated or merged.
double min_pair_distance(const std::vector<Vec3>& pts) {
  double m = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < pts.size(); ++i)
    for (std::size_t j = i + 1; j < pts.size(); ++j) {
      const double d = distance(pts[i], pts[j]);
      if (d < m) m = d;
    }
  return m;
}

}  // namespace

CvdKind parse_cvd_kind(std::string_view kind) {
  if (kind == "protanopia") return CvdKind::Protanopia;
  if (kind == "deuteranopia") return CvdKind::Deuteranopia;
  if (kind == "tritanopia") return CvdKind::Tritanopia;
  throw ValueError("unknown CVD kind " + inkweave::quote_escaped(kind));
}

Rgb8 simulate(Rgb8 rgb, CvdKind kind) noexcept {
  const Vec3 lin = srgb_to_linear(rgb);
  const auto& m = kMatrices[static_cast<int>(kind)];
  Rgb8 out;
  for (int r = 0; r < 3; ++r) {
    // Negative results take the linear segment of the encoding and clamp to 0.
    const double v = m[r][0] * lin[0] + m[r][1] * lin[1] + m[r][2] * lin[2];
    out[r] = unit_to_byte(srgb_encode(v));
  }
  return out;
}

double cvd_safety_ratio(std::span<const Rgb8> table, CvdKind kind) {
  const std::size_t n = table.size();
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  // At most 16 samples, first and last always included, so the cost is bounded
  // whatever the table length.
  std::vector<Rgb8> samples;
  if (n <= 16) {
    samples.assign(table.begin(), table.end());
  } else {
    for (std::size_t i = 0; i < 16; ++i) samples.push_back(table[(n - 1) * i / 15]);
  }
  std::vector<Vec3> normal, simulated;
  for (const Rgb8& c : samples) {
    normal.push_back(cam16ucs_cartesian(c));
    simulated.push_back(cam16ucs_cartesian(simulate(c, kind)));
  }
  const double base = min_pair_distance(normal);
  // Colours that already coincide cannot be confused any further.
  if (base <= 1e-9) return 1.0;
  const double q = min_pair_distance(simulated) / base;
  return q < 0.0 ? 0.0 : (q > 1.0 ? 1.0 : q);  // NaN (a single entry) stays NaN
}

double perceptual_uniformity(std::span<const Rgb8> table) {
  const std::size_t n = table.size();
  if (n < 3) return 0.0;
  std::vector<double> steps(n - 1);
  Vec3 prev = cam16ucs_cartesian(table[0]);
  double sum = 0.0;
  for (std::size_t k = 1; k < n; ++k) {
    const Vec3 cur = cam16ucs_cartesian(table[k]);
    steps[k - 1] = distance(prev, cur);
    sum += steps[k - 1];
    prev = cur;
  }
  const double count = static_cast<double>(n - 1);
  const double mean = sum / count;
  if (mean <= 1e-9) return 0.0;
  double var = 0.0;
  for (const double d : steps) var += (d - mean) * (d - mean);
  return std::sqrt(var / count) / mean;
}

}  // namespace inkweave::color
