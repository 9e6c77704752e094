// Conversion of machine numbers to doubles. Contiguous arrays in this
// machine's byte order of the types that data usually comes in (single floats,
// 32- and 64-bit integers, bytes) take a vector loop; every other layout (a
// stride, the other byte order, the rarer types) reads one element at a time
// through the same rule. Both forms give the same bits: each conversion is
// exact or rounded once to nearest, on every target.
#include "base/numbers.h"

#include <bit>
#include <cstring>

#include "base/simd.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "base/numbers.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace inkweave::numbers_detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Lanes of T widened to as many doubles; `widen` is the vector step, the tail
// is converted one value at a time with the same cast.
template <class T, class Widen>
HWY_INLINE void widen_all(const void* src, std::size_t n, double* out, Widen widen) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<T, decltype(d)> dt;
  const std::size_t N = hn::Lanes(d);
  const T* p = static_cast<const T*>(src);
  std::size_t i = 0;
  for (; i + 2 * N <= n; i += 2 * N) {
    hn::StoreU(widen(d, hn::LoadU(dt, p + i)), d, out + i);
    hn::StoreU(widen(d, hn::LoadU(dt, p + i + N)), d, out + i + N);
  }
  for (; i + N <= n; i += N) hn::StoreU(widen(d, hn::LoadU(dt, p + i)), d, out + i);
  // The array may be unaligned (a slice of a byte buffer): read the tail by bytes.
  for (; i < n; ++i) {
    T x;
    std::memcpy(&x, static_cast<const unsigned char*>(src) + i * sizeof(T), sizeof x);
    out[i] = static_cast<double>(x);
  }
}

void WidenF32(const void* src, std::size_t n, double* out) {
  widen_all<float>(src, n, out, [](auto d, auto v) HWY_ATTR { return hn::PromoteTo(d, v); });
}

void WidenI32(const void* src, std::size_t n, double* out) {
  widen_all<std::int32_t>(src, n, out, [](auto d, auto v) HWY_ATTR { return hn::PromoteTo(d, v); });
}

void WidenI64(const void* src, std::size_t n, double* out) {
  widen_all<std::int64_t>(src, n, out, [](auto d, auto v) HWY_ATTR { return hn::ConvertTo(d, v); });
}

void WidenU8(const void* src, std::size_t n, double* out) {
  widen_all<std::uint8_t>(src, n, out, [](auto d, auto v) HWY_ATTR {
    const hn::Rebind<std::int32_t, decltype(d)> d32;
    return hn::PromoteTo(d, hn::PromoteTo(d32, v));
  });
}

}  // namespace inkweave::numbers_detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace inkweave {
namespace numbers_detail {
HWY_EXPORT(WidenF32);
HWY_EXPORT(WidenI32);
HWY_EXPORT(WidenI64);
HWY_EXPORT(WidenU8);
void widen_f32(const void* p, std::size_t n, double* out) { IW_DISPATCH(WidenF32)(p, n, out); }
void widen_i32(const void* p, std::size_t n, double* out) { IW_DISPATCH(WidenI32)(p, n, out); }
void widen_i64(const void* p, std::size_t n, double* out) { IW_DISPATCH(WidenI64)(p, n, out); }
void widen_u8(const void* p, std::size_t n, double* out) { IW_DISPATCH(WidenU8)(p, n, out); }
}  // namespace numbers_detail

namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;

std::uint8_t swap(std::uint8_t v) { return v; }
std::uint16_t swap(std::uint16_t v) { return __builtin_bswap16(v); }
std::uint32_t swap(std::uint32_t v) { return __builtin_bswap32(v); }
std::uint64_t swap(std::uint64_t v) { return __builtin_bswap64(v); }

// Half floats widen bit for bit, as the usual array library's own scalars do:
// a signalling NaN stays signalling and keeps its payload.
double half_to_f64(std::uint16_t h) {
  const std::uint64_t sign = std::uint64_t{h & 0x8000u} << 48;
  const unsigned e = (h >> 10) & 0x1Fu;
  const std::uint64_t m = h & 0x3FFu;
  if (e == 0) {  // zero or subnormal: m x 2^-24 is exact
    const double mag = static_cast<double>(m) * 0x1p-24;
    return sign ? -mag : mag;
  }
  const std::uint64_t exp = e == 0x1F ? 0x7FF : e - 15 + 1023;
  return std::bit_cast<double>(sign | exp << 52 | m << 42);
}

// The value of one element whose bytes (already in this machine's order) are raw.
template <NumberType T, class Raw>
double value_of(Raw raw) {
  if constexpr (T == NumberType::Bool)
    return raw != 0 ? 1.0 : 0.0;
  else if constexpr (T == NumberType::Int8)
    return static_cast<std::int8_t>(raw);
  else if constexpr (T == NumberType::Int16)
    return static_cast<std::int16_t>(raw);
  else if constexpr (T == NumberType::Int32)
    return static_cast<std::int32_t>(raw);
  else if constexpr (T == NumberType::Int64)
    return static_cast<double>(static_cast<std::int64_t>(raw));
  else if constexpr (T == NumberType::UInt64)
    return static_cast<double>(raw);
  else if constexpr (T == NumberType::Float16)
    return half_to_f64(raw);
  else if constexpr (T == NumberType::Float32)
    return std::bit_cast<float>(raw);
  else if constexpr (T == NumberType::Float64)
    return std::bit_cast<double>(raw);
  else
    return raw;  // UInt8, UInt16, UInt32: exact
}

template <std::size_t Size>
struct RawOf;
template <>
struct RawOf<1> {
  using type = std::uint8_t;
};
template <>
struct RawOf<2> {
  using type = std::uint16_t;
};
template <>
struct RawOf<4> {
  using type = std::uint32_t;
};
template <>
struct RawOf<8> {
  using type = std::uint64_t;
};

constexpr std::size_t size_of(NumberType t) {
  switch (t) {
    case NumberType::Bool:
    case NumberType::Int8:
    case NumberType::UInt8: return 1;
    case NumberType::Int16:
    case NumberType::UInt16:
    case NumberType::Float16: return 2;
    case NumberType::Int32:
    case NumberType::UInt32:
    case NumberType::Float32: return 4;
    case NumberType::Int64:
    case NumberType::UInt64:
    case NumberType::Float64: return 8;
  }
  return 0;
}

template <NumberType T>
double one(const std::byte* p, bool swapped) {
  using Raw = typename RawOf<size_of(T)>::type;
  Raw raw;
  std::memcpy(&raw, p, sizeof raw);
  return value_of<T>(swapped ? swap(raw) : raw);
}

template <NumberType T>
void each(const std::byte* first, std::ptrdiff_t stride, std::size_t n, bool swapped, double* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = one<T>(first + static_cast<std::ptrdiff_t>(i) * stride, swapped);
}

// Calls fn.template operator()<T>() for the runtime type t.
template <class Fn>
decltype(auto) visit(NumberType t, Fn&& fn) {
  switch (t) {
    case NumberType::Bool: return fn.template operator()<NumberType::Bool>();
    case NumberType::Int8: return fn.template operator()<NumberType::Int8>();
    case NumberType::UInt8: return fn.template operator()<NumberType::UInt8>();
    case NumberType::Int16: return fn.template operator()<NumberType::Int16>();
    case NumberType::UInt16: return fn.template operator()<NumberType::UInt16>();
    case NumberType::Int32: return fn.template operator()<NumberType::Int32>();
    case NumberType::UInt32: return fn.template operator()<NumberType::UInt32>();
    case NumberType::Int64: return fn.template operator()<NumberType::Int64>();
    case NumberType::UInt64: return fn.template operator()<NumberType::UInt64>();
    case NumberType::Float16: return fn.template operator()<NumberType::Float16>();
    case NumberType::Float32: return fn.template operator()<NumberType::Float32>();
    case NumberType::Float64: break;
  }
  return fn.template operator()<NumberType::Float64>();
}

// The type of a signed or unsigned integer of `size` bytes.
std::optional<NumberType> integer_type(std::size_t size, bool is_signed) {
  switch (size) {
    case 1: return is_signed ? NumberType::Int8 : NumberType::UInt8;
    case 2: return is_signed ? NumberType::Int16 : NumberType::UInt16;
    case 4: return is_signed ? NumberType::Int32 : NumberType::UInt32;
    case 8: return is_signed ? NumberType::Int64 : NumberType::UInt64;
    default: return std::nullopt;
  }
}

}  // namespace

std::size_t number_size(NumberType t) noexcept { return size_of(t); }

std::optional<NumberFormat> parse_number_format(const char* format, std::size_t itemsize) {
  std::string_view f = format ? format : "B";
  // '@' (or nothing) means this machine's sizes and order; the others mean
  // the standard sizes in the order they name.
  const char order = f.empty() ? '@' : f[0];
  const bool prefixed = order == '@' || order == '=' || order == '<' || order == '>' || order == '!';
  if (prefixed) f.remove_prefix(1);
  const bool native_sizes = !prefixed || order == '@';
  const bool swapped = (order == '<' && !kLittle) || ((order == '>' || order == '!') && kLittle);
  if (f.size() != 1) return std::nullopt;
  std::optional<NumberType> t;
  std::size_t size = 0;
  switch (f[0]) {
    case '?':
      t = NumberType::Bool;
      size = 1;
      break;
    case 'e':
      t = NumberType::Float16;
      size = 2;
      break;
    case 'f':
      t = NumberType::Float32;
      size = 4;
      break;
    case 'd':
      t = NumberType::Float64;
      size = 8;
      break;
    case 'b':
    case 'B': size = 1; break;
    case 'h':
    case 'H': size = native_sizes ? sizeof(short) : 2; break;
    case 'i':
    case 'I': size = native_sizes ? sizeof(int) : 4; break;
    case 'l':
    case 'L': size = native_sizes ? sizeof(long) : 4; break;
    case 'q':
    case 'Q': size = native_sizes ? sizeof(long long) : 8; break;
    case 'n':
    case 'N':
      if (!native_sizes) return std::nullopt;  // no standard size
      size = sizeof(std::size_t);
      break;
    default: return std::nullopt;
  }
  if (!t) t = integer_type(size, f[0] >= 'a');
  if (!t || size != itemsize || size_of(*t) != size) return std::nullopt;
  return NumberFormat{*t, size > 1 && swapped};
}

double number_to_f64_scalar(NumberFormat f, const std::byte* p) noexcept {
  return visit(f.type, [&]<NumberType T>() { return one<T>(p, f.swapped); });
}

void numbers_to_f64(NumberFormat f, const std::byte* first, std::ptrdiff_t stride_bytes, std::size_t n, double* out) {
  if (n == 0) return;
  if (!f.swapped && stride_bytes == static_cast<std::ptrdiff_t>(size_of(f.type))) {
    switch (f.type) {
      case NumberType::Float64: std::memcpy(out, first, n * sizeof(double)); return;
      case NumberType::Float32: return numbers_detail::widen_f32(first, n, out);
      case NumberType::Int32: return numbers_detail::widen_i32(first, n, out);
      case NumberType::Int64: return numbers_detail::widen_i64(first, n, out);
      case NumberType::UInt8: return numbers_detail::widen_u8(first, n, out);
      default: break;
    }
  }
  visit(f.type, [&]<NumberType T>() { each<T>(first, stride_bytes, n, f.swapped, out); });
}

}  // namespace inkweave
#endif  // HWY_ONCE
