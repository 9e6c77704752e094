/*
 * Builds a colour table from positioned stops. The stops are sorted by their position's total
 * order and converted to the chosen interpolation space. Each entry is then interpolated between
 * neighbouring stops and converted back to 8-bit sRGB. colormap_rgba_lut packs a 256-entry table
 * into RGBA bytes with one alpha.
 */
#include "color/interp.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/error.h"

namespace inkweave::color {
namespace {

enum class Space { Oklab, Lab, Linear, Srgb };

Space parse_space(std::string_view s) {
  if (s == "lab") return Space::Lab;
  if (s == "linear") return Space::Linear;
  if (s == "srgb") return Space::Srgb;
  return Space::Oklab;  // unknown words select the default rather than fail
}

// Key whose signed integer order is the IEEE 754 total order of the double:
// -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int64_t total_order_key(double v) noexcept {
  const auto bits = std::bit_cast<std::int64_t>(v);
  // For a negative value the shifts give every bit but the sign, so the XOR reverses the order of
  // negatives; non-negative values are unchanged. Example: -0.0 becomes -1, just below the key 0
  // of +0.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

Vec3 to_space(Space s, Rgb8 c) {
  switch (s) {
    case Space::Lab: return srgb_to_lab(c);
    case Space::Linear: return srgb_to_linear(c);
    case Space::Srgb: return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0};
    case Space::Oklab: return srgb_to_oklab(c);
  }
  IW_CHECK(false, "unhandled interpolation space");
}

Rgb8 from_space(Space s, const Vec3& v) {
  switch (s) {
    case Space::Lab: return lab_to_srgb(v);
    case Space::Linear: return linear_to_srgb(v);
    case Space::Srgb: return {unit_to_byte(v[0]), unit_to_byte(v[1]), unit_to_byte(v[2])};
    case Space::Oklab: return oklab_to_srgb(v);
  }
  IW_CHECK(false, "unhandled interpolation space");
}

}  // namespace

ColormapTable table_from_stops(std::span<const ColorStop> stops, std::string_view space) {
  if (stops.empty()) throw ValueError("table_from_stops needs at least one stop");
  const Space sp = parse_space(space);

  struct Node {
    double pos;
    Vec3 value;
  };
  std::vector<ColorStop> sorted(stops.begin(), stops.end());
  // A stable sort keeps stops with equal positions in their given order, which decides the colours
  // on either side of a hard edge.
  std::stable_sort(sorted.begin(), sorted.end(), [](const ColorStop& a, const ColorStop& b) {
    return total_order_key(a.position) < total_order_key(b.position);
  });
  std::vector<Node> nodes;
  nodes.reserve(sorted.size());
  for (const ColorStop& s : sorted) nodes.push_back({s.position, to_space(sp, s.color)});

  const Node& first = nodes.front();
  const Node& last = nodes.back();
  ColormapTable out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / 255.0;
    Vec3 v = last.value;
    // Entries at or before the first stop take the first colour. Entries at or after the last stop
    // take the last colour.
    if (first.pos >= t) {
      v = first.value;
    } else if (!(t >= last.pos)) {
      // The first segment whose upper end reaches t; a NaN position never does,
      // and then the last colour stands, as past the end.
      for (std::size_t k = 0; k + 1 < nodes.size(); ++k) {
        const Node& lo = nodes[k];
        const Node& hi = nodes[k + 1];
        if (!(hi.pos >= t)) continue;
        // Example: with stops at 0 and 0.5, t = 51 / 255 = 0.2 gives f = 0.4. Equal positions give
        // f = 0 rather than a division by zero.
        const double f = hi.pos == lo.pos ? 0.0 : (t - lo.pos) / (hi.pos - lo.pos);
        for (int c = 0; c < 3; ++c) v[c] = lo.value[c] + f * (hi.value[c] - lo.value[c]);
        break;
      }
    }
    out[i] = from_space(sp, v);
  }
  return out;
}

std::vector<std::uint8_t> colormap_rgba_lut(std::span<const Rgb8> table, double alpha) {
  if (table.size() != 256) throw ValueError("colormap_rgba_lut needs exactly 256 entries");
  // unit_to_byte clamps alpha to [0, 1], and NaN gives 0.
  const std::uint8_t a = unit_to_byte(alpha);
  std::vector<std::uint8_t> out(1024);
  for (std::size_t i = 0; i < 256; ++i) {
    out[4 * i] = table[i][0];
    out[4 * i + 1] = table[i][1];
    out[4 * i + 2] = table[i][2];
    out[4 * i + 3] = a;
  }
  return out;
}

}  // namespace inkweave::color
