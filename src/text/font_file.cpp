/*
 * Copies one face of a font file out as a file of its own: a plain font file is returned whole,
 * and a collection member becomes its table directory followed by each table's bytes, with the
 * offsets rewritten. Any directory or table that reaches past the file gives an empty vector.
 */
#include "text/font_file.h"

#include <cstring>

#include "base/endian.h"

namespace inkweave::text {

std::vector<std::uint8_t> standalone_face(std::span<const std::uint8_t> file, std::uint32_t index) {
  if (file.size() < 12) return {};
  if (std::memcmp(file.data(), "ttcf", 4) != 0) return std::vector<std::uint8_t>(file.begin(), file.end());
  const std::uint32_t count = load_be32(file.data() + 8);
  if (index >= count || 12 + std::uint64_t{index} * 4 + 4 > file.size()) return {};
  const std::uint64_t dir = load_be32(file.data() + 12 + std::size_t{index} * 4);
  if (dir + 12 > file.size()) return {};
  const std::uint16_t tables = load_be16(file.data() + dir + 4);
  if (dir + 12 + std::uint64_t{tables} * 16 > file.size()) return {};
  std::vector<std::uint8_t> out(file.begin() + static_cast<std::ptrdiff_t>(dir),
                                file.begin() + static_cast<std::ptrdiff_t>(dir + 12 + std::size_t{tables} * 16));
  for (std::size_t t = 0; t < tables; ++t) {
    const std::uint8_t* rec = file.data() + dir + 12 + t * 16;
    const std::uint64_t off = load_be32(rec + 8), len = load_be32(rec + 12);
    if (off + len > file.size()) return {};
    while (out.size() % 4) out.push_back(0);
    // Each table is padded to a four-byte boundary and its directory offset is rewritten to where
    // it now starts; with two tables the directory ends at 12 + 2 * 16 = 44, so the first table's
    // offset becomes 44.
    store_be32(out.data() + 12 + t * 16 + 8, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(off),
               file.begin() + static_cast<std::ptrdiff_t>(off + len));
  }
  while (out.size() % 4) out.push_back(0);
  return out;
}

}  // namespace inkweave::text
