// Buffer element formats and their conversion to doubles: every layout (strided,
// reversed, the other byte order) must give the value of each number alone.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "base/numbers.h"

using inkweave::number_size;
using inkweave::number_to_f64_scalar;
using inkweave::NumberFormat;
using inkweave::numbers_to_f64;
using inkweave::NumberType;
using inkweave::parse_number_format;

namespace {

// Native byte order; a '<' or '>' format must be flagged swapped exactly when it names the other
// order.
constexpr bool kLittle = std::endian::native == std::endian::little;

// Raw bits, so checks tell -0.0 from 0.0 and compare NaN payloads, which == on doubles cannot.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// parse_number_format takes a struct-module format and the buffer's itemsize and gives the element
// type with a swap flag. No prefix, '@' and '=' mean native order, '!' means big-endian, a null
// format means unsigned bytes, and one-byte types never swap. A size mismatch, a native-only code
// with an explicit order, or anything but one plain number code is refused.
TEST(Numbers, FormatsFollowTheStructModule) {
  using T = NumberType;
  // Empty: the case's format must be refused.
  const std::optional<NumberFormat> none;
  const struct {
    const char* format;
    std::size_t itemsize;
    std::optional<NumberFormat> want;
  } cases[] = {
      {"d", 8, NumberFormat{T::Float64, false}},
      {"@d", 8, NumberFormat{T::Float64, false}},
      {"=d", 8, NumberFormat{T::Float64, false}},
      {"<d", 8, NumberFormat{T::Float64, !kLittle}},
      {">d", 8, NumberFormat{T::Float64, kLittle}},
      {"!d", 8, NumberFormat{T::Float64, kLittle}},
      {"f", 4, NumberFormat{T::Float32, false}},
      {">e", 2, NumberFormat{T::Float16, kLittle}},
      {"?", 1, NumberFormat{T::Bool, false}},
      {">?", 1, NumberFormat{T::Bool, false}},
      {nullptr, 1, NumberFormat{T::UInt8, false}},
      {"b", 1, NumberFormat{T::Int8, false}},
      {"<B", 1, NumberFormat{T::UInt8, false}},
      {"h", 2, NumberFormat{T::Int16, false}},
      {">H", 2, NumberFormat{T::UInt16, kLittle}},
      {"i", 4, NumberFormat{T::Int32, false}},
      {"I", 4, NumberFormat{T::UInt32, false}},
      {"q", 8, NumberFormat{T::Int64, false}},
      {">Q", 8, NumberFormat{T::UInt64, kLittle}},
      {"<l", 4, NumberFormat{T::Int32, !kLittle}},
      {"=L", 4, NumberFormat{T::UInt32, false}},
      {"n", sizeof(std::size_t), NumberFormat{T::Int64, false}},
      // Native 'l' is the machine's long; the standard one is four bytes.
      {"l", sizeof(long), NumberFormat{sizeof(long) == 8 ? T::Int64 : T::Int32, false}},
      {"=l", 8, none},
      {"<n", 8, none},
      {"d", 4, none},
      {"f", 8, none},
      {"", 1, none},
      {"<", 1, none},
      {"c", 1, none},
      {"P", 8, none},
      {"g", 16, none},
      {"Zd", 16, none},
      {"2d", 16, none},
      {"T{d:x:d:y:}", 16, none},
      {"dd", 16, none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_number_format(c.format, c.itemsize), c.want) << (c.format ? c.format : "(null)");
}

// Raw element bits, their type, and the bits of the double they stand for.
struct Case {
  NumberType type;
  // The element's value sits in the low-order bytes of this integer; put lays those bytes out in
  // memory.
  std::uint64_t raw;
  // The expected double as bits, so NaN payloads and the sign of zero are compared exactly.
  std::uint64_t want;
};

// Any nonzero Bool gives 1, and signed types read the top bit as the sign (0x80 as Int8 is -128).
// Near 2^63 doubles are 2048 apart, so 2^63+1025 rounds up to 2^63+2048, while the tie 2^63+1024
// goes to the even 2^63.
const Case kCases[] = {
    {NumberType::Bool, 0, bits(0.0)},
    {NumberType::Bool, 1, bits(1.0)},
    {NumberType::Bool, 2, bits(1.0)},
    {NumberType::Int8, 0x80, bits(-128.0)},
    {NumberType::UInt8, 0xFF, bits(255.0)},
    {NumberType::Int16, 0x8000, bits(-32768.0)},
    {NumberType::UInt16, 0xFFFF, bits(65535.0)},
    {NumberType::Int32, 0x80000000, bits(-2147483648.0)},
    {NumberType::UInt32, 0xFFFFFFFF, bits(4294967295.0)},
    // Past 2^53 integers round to nearest, ties to even.
    {NumberType::Int64, (1ull << 53) + 1, bits(9007199254740992.0)},
    {NumberType::Int64, (1ull << 53) + 3, bits(9007199254740996.0)},
    {NumberType::Int64, 0x7FFFFFFFFFFFFFFF, bits(9223372036854775808.0)},
    {NumberType::Int64, 0x8000000000000000, bits(-9223372036854775808.0)},
    {NumberType::Int64, static_cast<std::uint64_t>(-((1ll << 53) + 1)), bits(-9007199254740992.0)},
    {NumberType::UInt64, ~0ull, bits(18446744073709551616.0)},
    {NumberType::UInt64, (1ull << 63) + 1025, bits(9223372036854777856.0)},
    {NumberType::UInt64, (1ull << 63) + 1024, bits(9223372036854775808.0)},
    {NumberType::Float16, 0x0000, bits(0.0)},
    {NumberType::Float16, 0x8000, bits(-0.0)},
    {NumberType::Float16, 0x3C00, bits(1.0)},
    {NumberType::Float16, 0x0001, bits(0x1p-24)},
    {NumberType::Float16, 0x83FF, bits(-1023 * 0x1p-24)},
    {NumberType::Float16, 0x7BFF, bits(65504.0)},
    {NumberType::Float16, 0x7C00, 0x7FF0000000000000},
    {NumberType::Float16, 0xFC00, 0xFFF0000000000000},
    // Half NaNs keep payload and kind; single NaNs are quieted as the processor widens them.
    {NumberType::Float16, 0x7C01, 0x7FF0040000000000},
    {NumberType::Float16, 0xFE01, 0xFFF8040000000000},
    {NumberType::Float32, 0x7F800001, 0x7FF8000020000000},
    {NumberType::Float32, 0x00000001, bits(0x1p-149)},
    {NumberType::Float32, 0x80000000, bits(-0.0)},
    {NumberType::Float32, 0x3DCCCCCD, bits(double(0.1f))},
    {NumberType::Float64, 0x7FF0000000000001, 0x7FF0000000000001},
    {NumberType::Float64, bits(-0.0), bits(-0.0)},
};

// The element's bytes in this machine's order, or reversed.
void put(std::byte* p, const Case& c, bool swapped) {
  // raw keeps the element in its low-order bytes: the first size bytes on a little-endian machine
  // and the last size bytes on a big-endian one, so b holds the element in native order.
  const std::size_t size = number_size(c.type);
  std::byte b[8];
  if (kLittle)
    std::memcpy(b, &c.raw, size);
  else
    std::memcpy(b, reinterpret_cast<const std::byte*>(&c.raw) + 8 - size, size);
  // A swapped format must undo the reversed bytes: Int16 0x8000 is written 00 80 on a
  // little-endian machine, or 80 00 when swapped.
  for (std::size_t k = 0; k < size; ++k) p[k] = swapped ? b[size - 1 - k] : b[k];
}

TEST(Numbers, EveryLayoutGivesEachNumbersValue) {
  for (const Case& c : kCases) {
    const std::size_t size = number_size(c.type);
    for (bool swapped : {false, true}) {
      // One-byte elements are never flagged swapped, just as the parser never flags them.
      const NumberFormat f{c.type, swapped && size > 1};
      // Ten copies of the element: packed, every third slot (stride padding
      // filled with 0xA5) and the same walked backwards.
      for (std::ptrdiff_t step : {1, 3, -3}) {
        const std::size_t n = 10, slots = n * 3;
        std::vector<std::byte> buf(slots * size, std::byte{0xA5});
        const std::ptrdiff_t stride = step * static_cast<std::ptrdiff_t>(size);
        // Walking backwards, element i sits at slot 29 - 3i, so the last one, i = 9, is at slot 2
        // and the walk stays inside the buffer.
        std::byte* first = step < 0 ? buf.data() + (slots - 1) * size : buf.data();
        for (std::size_t i = 0; i < n; ++i) put(first + static_cast<std::ptrdiff_t>(i) * stride, c, f.swapped);
        std::vector<double> out(n);
        // Reads n elements from first, stepping stride bytes, which may be negative; each output
        // must match, so padding never leaks into a value.
        numbers_to_f64(f, first, stride, n, out.data());
        for (double v : out)
          EXPECT_EQ(bits(v), c.want) << static_cast<int>(c.type) << " raw " << std::hex << c.raw << " step " << step
                                     << " swapped " << f.swapped;
        // The single-element reader must agree with the bulk one.
        EXPECT_EQ(bits(number_to_f64_scalar(f, first)), c.want);
      }
    }
  }
}

}  // namespace
