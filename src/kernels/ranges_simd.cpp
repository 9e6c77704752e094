// Range scans over plain and strictly positive values: the scalar rule and its
// vector loop. Non-finite lanes are replaced by the bound that can never win,
// so NaN and both infinities drop out without a branch; the lanes see the
// values out of order, which can only matter for the sign of a zero bound, and
// the caller settles that in index order.
//
// The scan reads each value once and is meant to run at the speed of memory.
// The hardware prefetcher alone does not get there with 128- and 256-bit
// lanes: the few instructions per value already fill the window of loads the
// processor keeps in flight, and the scan ran at half the speed of a plain
// read. Asking for the data 4 KiB ahead keeps enough lines on their way on
// every target.
#include "kernels/loops_internal.h"

#include <limits>

#include <hwy/cache_control.h>

#include "base/simd.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/ranges_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace inkweave::kernels::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// candidates(d, v, lo, hi) gives each lane's contribution to the minimum and
// to the maximum: the value itself, or for a lane that does not count a bound
// that can never win (or NaN, where min and max ignore it, below).
// keep_one(v) is the same test for the tail.
template <class Candidates, class KeepOne>
void min_max_where(const double* p, std::size_t n, double& lo_out, double& hi_out, Candidates candidates,
                   KeepOne keep_one) {
  const hn::ScalableTag<double> d;
  const std::size_t N = hn::Lanes(d);
  using V = hn::Vec<decltype(d)>;
  const V pinf = hn::Set(d, std::numeric_limits<double>::infinity());
  const V ninf = hn::Neg(pinf);
  // Four independent accumulator pairs keep the min/max latency chains short.
  V lo0 = pinf, lo1 = pinf, lo2 = pinf, lo3 = pinf;
  V hi0 = ninf, hi1 = ninf, hi2 = ninf, hi3 = ninf;
  auto step = [&](const double* q, V& l, V& h) HWY_ATTR {
    V lo_c, hi_c;
    candidates(d, hn::LoadU(d, q), lo_c, hi_c);
    // The candidate comes first: where it is NaN, x86's min and max return
    // the second operand, the accumulator.
    l = hn::Min(lo_c, l);
    h = hn::Max(hi_c, h);
  };
  // Doubles requested ahead of the loads, and per 64-byte line.
  constexpr std::size_t kAhead = 512, kLine = 8;
  std::size_t i = 0;
  for (; i + 4 * N + kAhead <= n; i += 4 * N) {
    for (std::size_t k = 0; k < 4 * N; k += kLine) hwy::Prefetch(p + i + kAhead + k);
    step(p + i, lo0, hi0);
    step(p + i + N, lo1, hi1);
    step(p + i + 2 * N, lo2, hi2);
    step(p + i + 3 * N, lo3, hi3);
  }
  for (; i + 4 * N <= n; i += 4 * N) {
    step(p + i, lo0, hi0);
    step(p + i + N, lo1, hi1);
    step(p + i + 2 * N, lo2, hi2);
    step(p + i + 3 * N, lo3, hi3);
  }
  for (; i + N <= n; i += N) step(p + i, lo0, hi0);
  const auto lo = hn::Min(hn::Min(lo0, lo1), hn::Min(lo2, lo3));
  const auto hi = hn::Max(hn::Max(hi0, hi1), hn::Max(hi2, hi3));
  double l = hn::GetLane(hn::MinOfLanes(d, lo)), h = hn::GetLane(hn::MaxOfLanes(d, hi));
  for (; i < n; ++i) {
    if (!keep_one(p[i])) continue;
    if (p[i] < l) l = p[i];
    if (p[i] > h) h = p[i];
  }
  lo_out = l;
  hi_out = h;
}

// Lanes where keep(d, v) holds count; the others become +inf and -inf.
template <class Keep>
auto selected(Keep keep) {
  return [keep](auto d, auto v, auto& lo, auto& hi) HWY_ATTR {
    const auto m = keep(d, v);
    lo = hn::IfThenElse(m, v, hn::Set(d, std::numeric_limits<double>::infinity()));
    hi = hn::IfThenElse(m, v, hn::Set(d, -std::numeric_limits<double>::infinity()));
  };
}

void FiniteMinMax(const double* p, std::size_t n, double& lo, double& hi) {
  const auto keep_one = [](double v) { return finite(v); };
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
  // v + (v - v) is v for a finite value (a zero may lose its sign, which the
  // caller settles) and NaN for NaN and both infinities, which x86's min and
  // max then pass over. Two additions instead of a compare and two selects
  // matter on SSE4 and AVX2, whose selects cost several instructions each.
  min_max_where(
      p, n, lo, hi, [](auto, auto v, auto& lo_c, auto& hi_c) HWY_ATTR { lo_c = hi_c = hn::Add(v, hn::Sub(v, v)); },
      keep_one);
#else
  min_max_where(p, n, lo, hi, selected([](auto d, auto v) HWY_ATTR { return hn::Eq(hn::Sub(v, v), hn::Zero(d)); }),
                keep_one);
#endif
}

void PositiveMinMax(const double* p, std::size_t n, double& lo, double& hi) {
  min_max_where(p, n, lo, hi, selected([](auto d, auto v) HWY_ATTR {
                  return hn::And(hn::Lt(hn::Zero(d), v),
                                 hn::Lt(v, hn::Set(d, std::numeric_limits<double>::infinity())));
                }),
                [](double v) { return v > 0.0 && v < std::numeric_limits<double>::infinity(); });
}

}  // namespace inkweave::kernels::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace inkweave::kernels::detail {

HWY_EXPORT(FiniteMinMax);
HWY_EXPORT(PositiveMinMax);

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

void finite_min_max_scalar(const double* p, std::size_t n, double& lo, double& hi) {
  lo = kInf;
  hi = -kInf;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = p[i];
    if (!finite(v)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
}

void positive_min_max_scalar(const double* p, std::size_t n, double& lo, double& hi) {
  lo = kInf;
  hi = -kInf;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = p[i];
    if (!(v > 0.0 && v < kInf)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
}

void finite_min_max(const double* p, std::size_t n, double& lo, double& hi) { IW_DISPATCH(FiniteMinMax)(p, n, lo, hi); }

void positive_min_max(const double* p, std::size_t n, double& lo, double& hi) {
  IW_DISPATCH(PositiveMinMax)(p, n, lo, hi);
}

}  // namespace inkweave::kernels::detail
#endif  // HWY_ONCE
