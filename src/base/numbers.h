// Machine numbers of any standard type read as 64-bit floats: the element
// formats an exported buffer may declare (the struct module's codes, with their
// byte-order and size prefixes) and one conversion over contiguous or strided
// memory in either byte order. Each value becomes what the number's own
// float() gives: integers rounded to nearest (ties to even) where they pass
// 2^53, single floats widened as the processor widens them, half floats widened
// bit for bit (NaN payloads kept), booleans 0.0 or 1.0. Pure functions, safe
// from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace inkweave {

enum class NumberType : std::uint8_t {
  Bool,
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Float16,
  Float32,
  Float64,
};

struct NumberFormat {
  NumberType type;
  bool swapped;  // stored in the other byte order than this machine's
  bool operator==(const NumberFormat&) const = default;
};

// Bytes per element of t.
std::size_t number_size(NumberType t) noexcept;

// The element format of a buffer that declares `format` (nullptr counts as
// "B") and `itemsize`; nullopt for anything that is not one standard number
// (characters, pointers, long doubles, complex numbers, repeat counts,
// structures) or whose size disagrees with itemsize.
std::optional<NumberFormat> parse_number_format(const char* format, std::size_t itemsize);

// Writes n doubles to out, the i-th read from first + i * stride_bytes
// (stride_bytes may be negative or zero). Reads need no alignment.
void numbers_to_f64(NumberFormat f, const std::byte* first, std::ptrdiff_t stride_bytes, std::size_t n, double* out);

// The one-element rule that numbers_to_f64 follows, for tests.
double number_to_f64_scalar(NumberFormat f, const std::byte* p) noexcept;

}  // namespace inkweave
