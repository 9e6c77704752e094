#include "fastpath/scale.h"

#include <charconv>
#include <cmath>

namespace inkweave::fastpath {
namespace {

// 10/9 and ln 10 as these exact doubles: the symlog branches meet at |v| = t.
constexpr double kTenNinths = 1.1111111111111112;
constexpr double kLn10 = 2.302585092994046;

inline double symlog(double v, double t) noexcept {
  const double a = std::fabs(v);
  if (a <= t) return v * kTenNinths;
  if (std::isnan(v)) return v;
  return std::copysign(t * (std::log(a / t) / kLn10 + kTenNinths), v);
}

inline double log10_or_nan(double v) noexcept { return v > 0 ? std::log10(v) : NAN; }

inline double logit(double v) noexcept { return v > 0 && v < 1 ? std::log10(v / (1 - v)) : NAN; }

}  // namespace

std::optional<double> parse_decimal(std::string_view text) noexcept {
  // from_chars reads the C locale's forms only and rounds correctly; it takes
  // no leading '+', which the usual decimal forms allow once.
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return std::nullopt;
  }
  double v = 0;
  const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return v;
}

ScaleFn ScaleFn::parse(std::string_view name) noexcept {
  if (name == "log") return {ScaleKind::Log};
  if (name == "logit") return {ScaleKind::Logit};
  if (name == "symlog") return {ScaleKind::Symlog, 1.0};
  const std::size_t colon = name.find(':');
  if (colon != std::string_view::npos && name.substr(0, colon) == "symlog") {
    const auto t = parse_decimal(name.substr(colon + 1));
    return {ScaleKind::Symlog, t && std::isfinite(*t) && *t > 0 ? *t : 1.0};
  }
  return {ScaleKind::Linear};
}

double ScaleFn::forward(double v) const noexcept {
  switch (kind) {
    case ScaleKind::Linear: return v;
    case ScaleKind::Log: return log10_or_nan(v);
    case ScaleKind::Symlog: return symlog(v, threshold);
    case ScaleKind::Logit: return logit(v);
  }
  return v;
}

void ScaleFn::map(double a, double b, const double* in, double* out, std::size_t n) const noexcept {
  // One loop per kind so the linear one (by far the commonest) vectorises.
  switch (kind) {
    case ScaleKind::Linear:
      for (std::size_t i = 0; i < n; ++i) out[i] = a * in[i] + b;
      return;
    case ScaleKind::Log:
      for (std::size_t i = 0; i < n; ++i) out[i] = a * log10_or_nan(in[i]) + b;
      return;
    case ScaleKind::Symlog:
      for (std::size_t i = 0; i < n; ++i) out[i] = a * symlog(in[i], threshold) + b;
      return;
    case ScaleKind::Logit:
      for (std::size_t i = 0; i < n; ++i) out[i] = a * logit(in[i]) + b;
      return;
  }
}

}  // namespace inkweave::fastpath
