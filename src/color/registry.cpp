/*
 * Looks up the compiled-in colormaps and palettes by exact name and unpacks their RGB bytes into
 * tables and colour lists. A colormap name is found by scanning the entry list. Its table is read
 * three bytes per entry from the entry's offset in the blob. A name ending in "_r" that is not
 * found as given is retried without the suffix, and the result is reversed.
 */
#include "color/registry.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "color/registry_data.h"

namespace inkweave::color {
namespace {

// Each colormap's category code indexes this array, so reordering it moves colormaps between
// categories.
constexpr std::string_view kCategoryNames[] = {"perceptually_uniform", "sequential", "diverging", "cyclic",
                                               "miscellaneous"};

// A linear scan: 127 short names, and the order the data is kept in never has to
// be trusted for correctness.
const detail::ColormapEntry* find_colormap(std::string_view name) {
  for (std::size_t i = 0; i < detail::kColormapCount; ++i)
    if (name == detail::kColormaps[i].name) return &detail::kColormaps[i];
  return nullptr;
}

ColormapTable table_at(const detail::ColormapEntry& e) {
  // 768 bytes is 256 entries of 3 bytes, so the whole table must lie inside the blob before any
  // byte is read.
  IW_CHECK(e.offset + 768 <= detail::kColormapBlobSize, "colormap table outside its blob");
  ColormapTable t;
  const std::uint8_t* p = detail::kColormapBlob + e.offset;
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
  return t;
}

}  // namespace

std::optional<ColormapTable> colormap_table(std::string_view name) {
  if (const auto* e = find_colormap(name)) return table_at(*e);
  // The exact name is tried first, so a registered name that itself ends in "_r" is never
  // reversed.
  if (name.size() >= 2 && name.ends_with("_r")) {
    if (const auto* e = find_colormap(name.substr(0, name.size() - 2))) {
      ColormapTable t = table_at(*e);
      std::reverse(t.begin(), t.end());
      return t;
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> list_colormaps(std::optional<std::string_view> category) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < detail::kColormapCount; ++i) {
    const auto& e = detail::kColormaps[i];
    // The category code is checked before it indexes kCategoryNames.
    IW_CHECK(e.category < std::size(kCategoryNames), "colormap with an unknown category code");
    if (!category || *category == kCategoryNames[e.category]) out.emplace_back(e.name);
  }
  return out;
}

std::optional<std::vector<Rgb8>> categorical_palette(std::string_view name) {
  for (std::size_t i = 0; i < detail::kPaletteCount; ++i) {
    const auto& p = detail::kPalettes[i];
    if (name != p.name) continue;
    std::vector<Rgb8> out(p.count);
    // first counts colours, not bytes; e.g. first 4 starts at byte 12.
    const std::uint8_t* src = detail::kPaletteBytes + 3 * std::size_t{p.first};
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = {src[3 * k], src[3 * k + 1], src[3 * k + 2]};
    return out;
  }
  return std::nullopt;
}

std::vector<std::string_view> list_palettes() {
  std::vector<std::string_view> out;
  out.reserve(detail::kPaletteCount);
  for (std::size_t i = 0; i < detail::kPaletteCount; ++i) out.emplace_back(detail::kPalettes[i].name);
  return out;
}

}  // namespace inkweave::color
