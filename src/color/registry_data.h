// The constant tables behind the colormap and palette registries, defined in the
// generated colormap_data.cpp. Immutable, so readable from any thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace inkweave::color::detail {

struct ColormapEntry {
  const char* name;
  std::uint32_t offset;   // byte offset of the 768-byte table in kColormapBlob
  std::uint8_t category;  // index into the category names of registry.cpp
};

struct PaletteEntry {
  const char* name;
  std::uint32_t first;  // index of the first colour (3 bytes each) in kPaletteBytes
  std::uint32_t count;
};

extern const std::uint8_t kColormapBlob[];
extern const std::size_t kColormapBlobSize;
extern const ColormapEntry kColormaps[];  // sorted by the byte order of the names
extern const std::size_t kColormapCount;
extern const std::uint8_t kPaletteBytes[];
extern const PaletteEntry kPalettes[];
extern const std::size_t kPaletteCount;

}  // namespace inkweave::color::detail
