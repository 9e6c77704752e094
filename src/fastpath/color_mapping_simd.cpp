// The vector loop of colour mapping under the linear norm, the one that maps
// the large arrays. Each lane follows the scalar rule of color_mapping.cpp
// operation for operation: the position in doubles, narrowed to float, scaled
// by 255 in float and rounded half away from zero by truncating and comparing
// the remainder. A value with no finite norm carries the position 2.0 through
// the same steps, which lands past the last entry and marks it colourless.
#include "fastpath/color_mapping_internal.h"

#include "base/simd.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fastpath/color_mapping_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace inkweave::fastpath::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

std::size_t MapLinear(const double* v, std::uint16_t* out, std::size_t n, double lo, double span) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<float, decltype(d)> df;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  const hn::Rebind<std::uint16_t, decltype(d)> du;
  const std::size_t N = hn::Lanes(d);
  const auto zero = hn::Zero(d), one = hn::Set(d, 1.0), off_table = hn::Set(d, 2.0);
  const auto vlo = hn::Set(d, lo), vspan = hn::Set(d, span);
  const auto zero_f = hn::Zero(df), half_f = hn::Set(df, 0.5f), scale_f = hn::Set(df, 255.0f);
  const auto last = hn::Set(di, 255), none = hn::Set(di, 256), one_i = hn::Set(di, 1), zero_i = hn::Zero(di);
  std::size_t i = 0;
  for (; i + N <= n; i += N) {
    const auto m = hn::LoadU(d, v + i);
    const auto finite = hn::Eq(hn::Sub(m, m), zero);
    auto t = hn::Div(hn::Sub(m, vlo), vspan);
    t = hn::IfThenElse(hn::Lt(t, zero), zero, t);  // NaN stays NaN
    t = hn::IfThenElse(hn::Gt(t, one), one, t);
    t = hn::IfThenElse(finite, t, off_table);
    auto x = hn::Mul(hn::DemoteTo(df, t), scale_f);
    x = hn::IfThenElse(hn::Gt(x, zero_f), x, zero_f);  // NaN too
    const auto k = hn::ConvertTo(di, x);               // truncation
    const auto up = hn::Ge(hn::Sub(x, hn::ConvertTo(df, k)), half_f);
    auto r = hn::Add(k, hn::IfThenElse(hn::RebindMask(di, up), one_i, zero_i));
    const auto colourless = hn::Gt(r, last);
    r = hn::IfThenElse(colourless, none, r);
    hn::StoreU(hn::DemoteTo(du, r), du, out + i);
  }
  return i;
}

}  // namespace inkweave::fastpath::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace inkweave::fastpath::detail {

HWY_EXPORT(MapLinear);

std::size_t map_linear_vector(const double* v, std::uint16_t* out, std::size_t n, double lo, double span) {
  return IW_DISPATCH(MapLinear)(v, out, n, lo, span);
}

}  // namespace inkweave::fastpath::detail
#endif  // HWY_ONCE
