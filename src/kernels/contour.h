// Contouring of a scalar field sampled on a regular grid: iso-lines traced by
// marching squares and stitched into polylines, and filled-band images. The
// grid is row-major, row 0 first; results are in grid-index coordinates, the
// sample at column c, row r sitting at (c, r). Samples that are not finite
// never raise: the cells or pixels touching them are skipped. Pure functions,
// safe from any thread.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "kernels/guards.h"

namespace inkweave::kernels {

struct GridPoint {
  double x;
  double y;
  bool operator==(const GridPoint&) const = default;
};

struct Polyline {
  std::uint32_t level;  // position in the levels array
  bool closed;          // a closed polyline does not repeat its first point
  std::vector<GridPoint> points;
};

// All levels' polylines in level order; within a level, open polylines first.
// Throws ValueError when values holds fewer than w x h samples. Grids narrower
// or shorter than 2 samples and empty level lists give no polylines. Throws
// MemoryLimitError as soon as the result, with point_bytes more per point and
// line_bytes more per polyline for the caller's copies (guards.h), would pass
// the allocation limit.
std::vector<Polyline> contour_lines(std::span<const double> values, std::uint64_t w, std::uint64_t h,
                                    std::span<const double> levels, EntryBytes point_bytes = 0,
                                    EntryBytes line_bytes = 0);

struct RgbaImage {
  std::vector<std::uint8_t> rgba;  // straight RGBA8, row-major, top row first
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The bands between consecutive (ascending) edges painted with band_lut's
// colours (4 bytes per band) on the grid upsampled bilinearly by upsample (0
// counts as 1); data row 0 is the bottom image row. Pixels outside the edges
// or touching a non-finite sample stay transparent. An empty image for fewer
// than two edges or a degenerate grid. Throws ValueError for a short values
// array, MemoryLimitError before allocating an oversized image, InternalError
// when band_lut lacks a band that occurs.
RgbaImage contourf_image(std::span<const double> values, std::uint64_t w, std::uint64_t h,
                         std::span<const double> edges, std::span<const std::uint8_t> band_lut, std::uint64_t upsample);

}  // namespace inkweave::kernels
