// PNG row filters: the scalar rules and their vector loops. The vector loops
// stay in 8-bit lanes throughout. The Average predictor is
// (a & b) + ((a ^ b) >> 1), the floor of the mean without overflow. Paeth
// needs |a + b - 2c|, which can reach 510; but when b - c and a - c have the
// same sign it is |b - c| + |a - c|, which is at least each of them, and a
// saturating add keeps exactly that order, while with opposite signs it is the
// difference of the two and fits a byte. So the predictor's comparisons, and
// hence its choices, are those of the scalar rule.
#include "codec/png_internal.h"

#include <algorithm>
#include <cstring>

#include "base/simd.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codec/png_filter_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef INKWEAVE_RASTER_PNG_FILTER_RULES
#define INKWEAVE_RASTER_PNG_FILTER_RULES
namespace inkweave::codec::png::detail {
namespace {

// |byte read as signed 8-bit|: 0..127 count as is, 128..255 as 256 - b.
inline std::uint32_t mag(std::uint8_t b) { return static_cast<std::uint32_t>(std::abs(static_cast<std::int8_t>(b))); }

// The costs of the first pixel's bytes [begin, min(kBpp, end)): no left neighbour.
void add_head_costs(const std::uint8_t* row, const std::uint8_t* above, std::size_t begin, std::size_t end,
                    std::uint64_t cost[5]) {
  for (std::size_t i = begin; i < std::min(kBpp, end); ++i) {
    const std::uint8_t x = row[i], b = above[i];
    cost[0] += mag(x);
    cost[1] += mag(x);
    cost[2] += mag(static_cast<std::uint8_t>(x - b));
    cost[3] += mag(static_cast<std::uint8_t>(x - (b >> 1)));
    cost[4] += mag(static_cast<std::uint8_t>(x - b));  // Paeth(0, b, 0) = b
  }
}

// Bytes past the first pixel, [begin, end) with begin >= kBpp.
void add_body_costs(const std::uint8_t* row, const std::uint8_t* above, std::size_t begin, std::size_t end,
                    std::uint64_t cost[5]) {
  // Blocks of at most 2^16 bytes keep the 32-bit sums exact and the inner
  // loop free of branches.
  for (std::size_t b0 = begin; b0 < end; b0 += 65536) {
    const std::size_t b1 = std::min(end, b0 + 65536);
    std::uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    for (std::size_t i = b0; i < b1; ++i) {
      const int x = row[i], a = row[i - kBpp], b = above[i], c = above[i - kBpp];
      c0 += mag(static_cast<std::uint8_t>(x));
      c1 += mag(static_cast<std::uint8_t>(x - a));
      c2 += mag(static_cast<std::uint8_t>(x - b));
      c3 += mag(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
      c4 += mag(static_cast<std::uint8_t>(x - paeth(a, b, c)));
    }
    cost[0] += c0;
    cost[1] += c1;
    cost[2] += c2;
    cost[3] += c3;
    cost[4] += c4;
  }
}

// The filtered bytes of the first pixel, [begin, min(kBpp, end)).
void apply_head(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                std::size_t end, std::uint8_t* out) {
  for (std::size_t i = begin; i < std::min(kBpp, end); ++i) {
    const std::uint8_t x = row[i], b = above[i];
    switch (type) {
      case 0:
      case 1: out[i] = x; break;
      case 3: out[i] = static_cast<std::uint8_t>(x - (b >> 1)); break;
      default: out[i] = static_cast<std::uint8_t>(x - b); break;  // Up, and Paeth(0, b, 0) = b
    }
  }
}

// Filtered bytes past the first pixel, [begin, end) with begin >= kBpp.
void apply_body(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                std::size_t end, std::uint8_t* out) {
  switch (type) {
    case 0:
      if (end > begin) std::memcpy(out + begin, row + begin, end - begin);
      break;
    case 1:
      for (std::size_t i = begin; i < end; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - kBpp]);
      break;
    case 2:
      for (std::size_t i = begin; i < end; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
      break;
    case 3:
      for (std::size_t i = begin; i < end; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - kBpp] + above[i]) >> 1));
      break;
    default:
      for (std::size_t i = begin; i < end; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - kBpp], above[i], above[i - kBpp]));
      break;
  }
}

}  // namespace
}  // namespace inkweave::codec::png::detail
#endif  // INKWEAVE_RASTER_PNG_FILTER_RULES

HWY_BEFORE_NAMESPACE();
namespace inkweave::codec::png::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::ScalableTag<std::uint8_t>;
using V8 = hn::Vec<D8>;

HWY_INLINE V8 magnitude(V8 v) {
  const hn::RebindToSigned<D8> di;
  return hn::BitCast(D8(), hn::Abs(hn::BitCast(di, v)));  // Abs(-128) stays 0x80, i.e. 128
}
HWY_INLINE V8 abs_diff(V8 a, V8 b) { return hn::Or(hn::SaturatedSub(a, b), hn::SaturatedSub(b, a)); }
HWY_INLINE auto at_most(V8 a, V8 b) { return hn::Eq(hn::Min(a, b), a); }
HWY_INLINE V8 average(V8 a, V8 b) { return hn::Add(hn::And(a, b), hn::ShiftRight<1>(hn::Xor(a, b))); }
HWY_INLINE V8 paeth_vec(V8 a, V8 b, V8 c) {
  const D8 d;
  const V8 zero = hn::Zero(d);
  const V8 pa = abs_diff(b, c), pb = abs_diff(a, c);
  // b >= c and a >= c, as all-ones or zero bytes.
  const V8 b_up = hn::VecFromMask(d, hn::Eq(hn::SaturatedSub(c, b), zero));
  const V8 a_up = hn::VecFromMask(d, hn::Eq(hn::SaturatedSub(c, a), zero));
  const V8 pc = hn::IfThenElse(hn::Eq(a_up, b_up), hn::SaturatedAdd(pa, pb), abs_diff(pa, pb));
  return hn::IfThenElse(hn::And(at_most(pa, pb), at_most(pa, pc)), a, hn::IfThenElse(at_most(pb, pc), b, c));
}

void AddFilterCosts(const std::uint8_t* row, const std::uint8_t* above, std::size_t begin, std::size_t end,
                    std::uint64_t cost[5]) {
  add_head_costs(row, above, begin, end, cost);
  std::size_t i = std::max(kBpp, begin);
  const D8 d;
  const hn::Repartition<std::uint64_t, D8> d64;
  const std::size_t N = hn::Lanes(d);
  auto s0 = hn::Zero(d64), s1 = s0, s2 = s0, s3 = s0, s4 = s0;
  for (; i + N <= end; i += N) {
    const V8 x = hn::LoadU(d, row + i), a = hn::LoadU(d, row + i - kBpp);
    const V8 b = hn::LoadU(d, above + i), c = hn::LoadU(d, above + i - kBpp);
    s0 = hn::Add(s0, hn::SumsOf8(magnitude(x)));
    s1 = hn::Add(s1, hn::SumsOf8(magnitude(hn::Sub(x, a))));
    s2 = hn::Add(s2, hn::SumsOf8(magnitude(hn::Sub(x, b))));
    s3 = hn::Add(s3, hn::SumsOf8(magnitude(hn::Sub(x, average(a, b)))));
    s4 = hn::Add(s4, hn::SumsOf8(magnitude(hn::Sub(x, paeth_vec(a, b, c)))));
  }
  cost[0] += hn::GetLane(hn::SumOfLanes(d64, s0));
  cost[1] += hn::GetLane(hn::SumOfLanes(d64, s1));
  cost[2] += hn::GetLane(hn::SumOfLanes(d64, s2));
  cost[3] += hn::GetLane(hn::SumOfLanes(d64, s3));
  cost[4] += hn::GetLane(hn::SumOfLanes(d64, s4));
  if (i < end) add_body_costs(row, above, i, end, cost);
}

template <class Predict>
HWY_INLINE std::size_t apply_vec(const std::uint8_t* row, const std::uint8_t* above, std::size_t i, std::size_t end,
                                 std::uint8_t* out, Predict predict) {
  const D8 d;
  const std::size_t N = hn::Lanes(d);
  for (; i + N <= end; i += N) {
    const V8 x = hn::LoadU(d, row + i), a = hn::LoadU(d, row + i - kBpp);
    const V8 b = hn::LoadU(d, above + i), c = hn::LoadU(d, above + i - kBpp);
    hn::StoreU(hn::Sub(x, predict(a, b, c)), d, out + i);
  }
  return i;
}

void ApplyFilter(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                 std::size_t end, std::uint8_t* out) {
  apply_head(type, row, above, begin, end, out);
  std::size_t i = std::max(kBpp, begin);
  switch (type) {
    case 1: i = apply_vec(row, above, i, end, out, [](V8 a, V8, V8) HWY_ATTR { return a; }); break;
    case 2: i = apply_vec(row, above, i, end, out, [](V8, V8 b, V8) HWY_ATTR { return b; }); break;
    case 3: i = apply_vec(row, above, i, end, out, [](V8 a, V8 b, V8) HWY_ATTR { return average(a, b); }); break;
    case 4: i = apply_vec(row, above, i, end, out, [](V8 a, V8 b, V8 c) HWY_ATTR { return paeth_vec(a, b, c); }); break;
    default: break;  // None is a copy
  }
  if (i < end) apply_body(type, row, above, i, end, out);
}

}  // namespace inkweave::codec::png::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace inkweave::codec::png::detail {

HWY_EXPORT(AddFilterCosts);
HWY_EXPORT(ApplyFilter);

void add_filter_costs_scalar(const std::uint8_t* row, const std::uint8_t* above, std::size_t begin, std::size_t end,
                             std::uint64_t cost[5]) {
  add_head_costs(row, above, begin, end, cost);
  add_body_costs(row, above, std::max(kBpp, begin), end, cost);
}

void apply_filter_scalar(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                         std::size_t end, std::uint8_t* out) {
  apply_head(type, row, above, begin, end, out);
  apply_body(type, row, above, std::max(kBpp, begin), end, out);
}

void add_filter_costs(const std::uint8_t* row, const std::uint8_t* above, std::size_t begin, std::size_t end,
                      std::uint64_t cost[5]) {
  IW_DISPATCH(AddFilterCosts)(row, above, begin, end, cost);
}

void apply_filter(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t begin,
                  std::size_t end, std::uint8_t* out) {
  IW_DISPATCH(ApplyFilter)(type, row, above, begin, end, out);
}

}  // namespace inkweave::codec::png::detail
#endif  // HWY_ONCE
