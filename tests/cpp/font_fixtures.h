// Font files for tests: the embedded faces as byte vectors, big-endian
// patching, and a two-face collection built from two single-face files.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/embedded.h"

namespace inkweave::testing {

inline std::vector<std::uint8_t> file_of(text::EmbeddedFont f) {
  const auto s = text::embedded_font(f);
  return {s.begin(), s.end()};
}

inline std::uint32_t be32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return (std::uint32_t(f[at]) << 24) | (std::uint32_t(f[at + 1]) << 16) | (std::uint32_t(f[at + 2]) << 8) | f[at + 3];
}
inline void put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) f[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}
inline void put16(std::vector<std::uint8_t>& f, std::size_t at, std::uint16_t v) {
  f[at] = static_cast<std::uint8_t>(v >> 8);
  f[at + 1] = static_cast<std::uint8_t>(v);
}

// Two single-face files joined into one collection: each face's table offsets
// move by where its bytes land.
inline std::vector<std::uint8_t> collection(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::vector<std::uint8_t> out(20, 0);
  std::memcpy(out.data(), "ttcf", 4);
  put32(out, 4, 0x00010000);
  put32(out, 8, 2);
  put32(out, 12, 20);
  put32(out, 16, static_cast<std::uint32_t>(20 + a.size()));
  for (const auto* f : {&a, &b}) {
    const std::size_t base = out.size();
    out.insert(out.end(), f->begin(), f->end());
    const std::size_t n = ((*f)[4] << 8) | (*f)[5];
    for (std::size_t i = 0; i < n; ++i) put32(out, base + 12 + 16 * i + 8, be32(*f, 12 + 16 * i + 8) + base);
  }
  return out;
}

}  // namespace inkweave::testing
