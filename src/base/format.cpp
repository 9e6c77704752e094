#include "base/format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace inkweave {
namespace {

bool append_non_finite(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else {
    return false;
  }
  return true;
}

// The shortest round-trip digits, written out in fixed notation: 1e40 prints
// as a one and forty zeros, not as the float's exact (longer) expansion.
template <class T>
std::string shortest(T v) {
  std::string out;
  if (append_non_finite(out, v)) return out;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  const int exp = std::stoi(std::string(sci.substr(e + 1)));
  std::string digits;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  for (; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  // digits d0 d1 d2 ... stand for d0.d1d2... x 10^exp
  const int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  out.append(p, end);
}

std::string format_fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

void append_fixed3(std::string& out, double v) {
  if (append_non_finite(out, v)) return;
  const double a = std::fabs(v);
  // Fast path: below 1e6 the product a * 1000 is within 1.2e-7 of the exact
  // one, so unless its fraction lies near one half the rounded product is the
  // exact decimal rounding; near ties the C library rounds the exact value.
  if (a < 1e6) {
    const double m = a * 1000.0;
    const double r = std::nearbyint(m);  // ties to even, like the exact path
    const double frac = std::fabs(m - std::floor(m) - 0.5);
    if (frac > 1e-6) {
      const auto n = static_cast<std::uint64_t>(r);
      if (std::signbit(v)) out += '-';
      append_u64(out, n / 1000);
      const unsigned f = static_cast<unsigned>(n % 1000);
      const char d[4] = {'.', static_cast<char>('0' + f / 100), static_cast<char>('0' + f / 10 % 10),
                         static_cast<char>('0' + f % 10)};
      out.append(d, 4);
      return;
    }
  }
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.3f", v);
  out.append(buf, static_cast<std::size_t>(n));
}

void append_fixed(std::string& out, double v, int decimals) {
  if (decimals <= 3) return append_fixed3(out, v);
  if (append_non_finite(out, v)) return;
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  out.append(buf, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}

int decimals_within(double stretch, double tolerance) {
  // Rounding to d decimals moves a value by at most 0.5 x 10^-d.
  int d = 3;
  while (d < 15 && 0.5 * std::pow(10.0, -d) * stretch > tolerance) ++d;
  return d;
}

std::string format_shortest(double v) { return shortest(v); }
std::string format_shortest(float v) { return shortest(v); }

}  // namespace inkweave
