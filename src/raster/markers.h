// Marker batches in the raster: one small shape painted at many positions.
// Small batches and large shapes are drawn as paths, marker by marker; larger
// batches are stamped from tiles pre-rendered at 8 x 8 sub-pixel phases and
// copied with integer blending, which places each marker within 1/8 pixel.
// Tiles are immutable once built, so the bands of one render share them.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "raster/rasterizer.h"
#include "scene/scene.h"

namespace inkweave::raster {

// Pre-rendered copies of one marker, premultiplied RGBA8.
struct StampTiles {
  static constexpr int kPhases = 8;  // per axis, in eighths of a pixel
  static constexpr std::uint32_t kMaxSide = 96;

  std::uint32_t width = 0, height = 0;  // of every tile
  float cx = 0, cy = 0;                 // marker centre in the tile of phase (0, 0), pixels
  // 64 tiles, phase (px, py) at index px + 8 py. When `tinted`, they hold
  // white coverage that each marker's colour tints.
  std::vector<std::uint8_t> fill;
  // 64 untinted tiles painted over the tinted ones (the marker edge of a
  // colour-per-marker batch); empty otherwise.
  std::vector<std::uint8_t> stroke;
  bool tinted = false;
  // Per tile row, four bytes: the columns [first, end) holding any ink (end 0
  // for none; tiles carry a margin for anti-aliasing that is mostly empty),
  // then the longest run of opaque pixels [first, end).
  std::vector<std::uint8_t> fill_rows, stroke_rows;

  std::size_t tile_bytes() const { return std::size_t{width} * height * 4; }
};

// The stamps of a node under the device transform t (only its linear part
// matters). Null when the shape is refused or a tile would exceed 96 x 96 px.
std::unique_ptr<const StampTiles> build_stamp_tiles(const scene::MarkersNode& node, const Transform& t);

// Blends one tile at integer position (x, y) of a dw x dh destination, clipped
// to it; tint is the marker colour for coverage tiles, null otherwise. rows
// holds the tile's four column bytes per row (see StampTiles).
void blit_tile(std::uint8_t* dst, std::uint32_t dw, std::uint32_t dh, const std::uint8_t* tile, std::uint32_t tw,
               std::uint32_t th, const std::uint8_t* rows, std::int64_t x, std::int64_t y, const std::uint8_t* mask,
               const scene::Color* tint);

// Where each stamp of a banded render lands, worked out once for the whole
// raster and listed per band in drawing order, so a band visits only its own
// markers and every band places a marker identically.
struct StampPlacement {
  std::int64_t x, y;    // tile position in the whole raster
  std::uint32_t index;  // position (and colour) index
  std::uint16_t tile;   // phase px + 8 py
};
struct StampPlan {
  std::uint32_t rows_per_band = 0;
  std::vector<std::vector<StampPlacement>> bands;
};

// Plans the stamps of a node for a width x (rows_per_band x n_bands) raster
// under the whole raster's transform t.
std::unique_ptr<const StampPlan> plan_stamps(const scene::MarkersNode& node, const Transform& t, const StampTiles& st,
                                             std::uint32_t width, std::uint32_t rows_per_band, std::uint32_t n_bands);

// Where stamps come from: without a render cache they are built here when the
// batch is large enough; with one, `cached` is the node's entry (null when the
// cache holds none, and the batch is then drawn marker by marker) and `plan`
// its placements.
struct StampSource {
  bool from_cache = false;
  const StampTiles* cached = nullptr;
  const StampPlan* plan = nullptr;
};

// Batches of more positions than this are stamped.
inline constexpr std::size_t kMaxPathMarkers = 63;

// Paints the node into the target under t through the optional mask.
void paint_markers(const Target& tg, const scene::MarkersNode& node, const Transform& t, const std::uint8_t* mask,
                   const StampSource& source);

}  // namespace inkweave::raster
