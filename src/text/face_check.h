// Structural check of an OpenType/TrueType face before any reader touches it.
// Font files from the host are outside input: a truncated or garbage file must
// be refused here rather than reach the shaper, the outline reader or a metric
// lookup. Pure function, safe from any thread.
#pragma once
#include <cstdint>
#include <span>

namespace inkweave::text {

// True when `index` names a face of the file (a single face or a member of a
// collection) whose table directory lies inside the file, which has the head,
// cmap, hhea and maxp tables, units per em between 16 and 16384 and at least
// one glyph, both as its table directory says and as the shaper's own table
// lookup sees them.
bool valid_face(std::span<const std::uint8_t> file, std::uint32_t index) noexcept;

}  // namespace inkweave::text
