// Big-endian integers in byte buffers (font tables, PNG chunks). Callers check
// the range first; these only assemble and split the bytes.
#pragma once
#include <cstdint>

namespace inkweave {

inline std::uint16_t load_be16(const void* p) noexcept {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
inline std::uint32_t load_be32(const void* p) noexcept {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}
inline std::int16_t load_be_s16(const void* p) noexcept { return static_cast<std::int16_t>(load_be16(p)); }
inline std::int32_t load_be_s32(const void* p) noexcept { return static_cast<std::int32_t>(load_be32(p)); }

inline void store_be32(void* p, std::uint32_t v) noexcept {
  auto* b = static_cast<std::uint8_t*>(p);
  b[0] = static_cast<std::uint8_t>(v >> 24);
  b[1] = static_cast<std::uint8_t>(v >> 16);
  b[2] = static_cast<std::uint8_t>(v >> 8);
  b[3] = static_cast<std::uint8_t>(v);
}

}  // namespace inkweave
