// Shared immutable byte buffers (image pixels, font files, colour tables).
// Fill a vector, then freeze it: nobody writes to it again, so any thread may
// read it without locks; the last holder frees it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace inkweave {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using Floats = std::shared_ptr<const std::vector<float>>;

inline Bytes freeze(std::vector<std::uint8_t> v) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(v));
}
inline Floats freeze(std::vector<float> v) { return std::make_shared<const std::vector<float>>(std::move(v)); }

}  // namespace inkweave
