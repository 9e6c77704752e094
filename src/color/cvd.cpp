#include "color/cvd.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/error.h"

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

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i.
// Malformed bytes decode as U+FFFD one byte at a time.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// Characters shown as \u{...}: controls, format characters, every space but
// U+0020 (a no-break or ideographic space reads as a plain one), line and
// paragraph separators, surrogates, private use and noncharacters; everything
// else prints as itself. Unassigned code points are not tracked.
bool shown_escaped(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  if (c == 0xAD || c == 0x61C || c == 0x180E || c == 0x1680 || c == 0x202F || c == 0x205F || c == 0x3000 ||
      c == 0xFEFF)
    return true;
  if ((c >= 0x600 && c <= 0x605) || c == 0x6DD || c == 0x70F || c == 0x890 || c == 0x891 || c == 0x8E2) return true;
  if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return true;
  if ((c >= 0xD800 && c <= 0xF8FF) || c >= 0xF0000) return true;  // surrogates, private use
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
  if (c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
      (c >= 0x1D173 && c <= 0x1D17A))
    return true;
  return c >= 0xE0000 && c <= 0xE007F;  // tag characters
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string quote_escaped(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (shown_escaped(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

CvdKind parse_cvd_kind(std::string_view kind) {
  if (kind == "protanopia") return CvdKind::Protanopia;
  if (kind == "deuteranopia") return CvdKind::Deuteranopia;
  if (kind == "tritanopia") return CvdKind::Tritanopia;
  throw ValueError("unknown CVD kind " + quote_escaped(kind));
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
