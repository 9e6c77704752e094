// Font-file helpers the writers share: which face a run's font is (one key per
// buffer and face index, for caches and per-document font tables) and a face
// of a collection cut out as a file of its own.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "scene/scene.h"

namespace inkweave::text {

// A face is identified by its shared byte buffer and its index in it: the
// buffer lives as long as any run holds it, so the address cannot be reused
// by another font while a holder of the key keeps the bytes.
struct FontKey {
  const void* buffer = nullptr;
  std::uint32_t index = 0;
  bool operator==(const FontKey&) const = default;
};

inline FontKey font_key(const scene::FontData& f) noexcept { return {f.bytes.get(), f.index}; }

struct FontKeyHash {
  std::size_t operator()(const FontKey& k) const noexcept {
    return std::hash<const void*>()(k.buffer) ^ (std::size_t{k.index} * 0x9E3779B97F4A7C15ull);
  }
};

// The face `index` of a font file as a file of its own: a single-face file is
// returned whole; a member of a collection is copied out with its tables.
// Empty when the index or the collection's directory is not readable.
std::vector<std::uint8_t> standalone_face(std::span<const std::uint8_t> file, std::uint32_t index);

}  // namespace inkweave::text
