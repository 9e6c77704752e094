// Path geometry shared inside the raster renderer: polylines in local units
// and what is done to them before the scan converter sees them. Internal to
// src/raster/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/rasterizer.h"

namespace inkweave::raster {

struct SubPath {
  std::size_t begin, count;  // points in Flat::pts (pairs)
  bool closed;
};

// Polylines in local units.
struct Flat {
  std::vector<double> pts;
  std::vector<SubPath> subs;

  void start() { subs.push_back({pts.size() / 2, 0, false}); }
  void clear() {
    pts.clear();
    subs.clear();
  }
  void add(double x, double y) {
    pts.push_back(x);
    pts.push_back(y);
    ++subs.back().count;
  }
};

// A device-space rectangle; ink outside it cannot reach the pixels painted.
struct View {
  double x0, y0, x1, y1;
};

// Zero-length strokes (see path_geometry.cpp): round and square caps draw
// their shape where a subpath's points all coincide.
struct CapDots {
  bool on = false;  // round or square caps
  double len = 0;   // the segment's length in local units
};

// Flattens p (local units) into polylines; m maps local units to device
// pixels, as 32-bit values, and v is the device area that matters.
Flat flatten(const RasterPath& p, double approx_scale, const Transform& m, const View& v);

// The number of dashes a pattern would cut a Flat into.
double dash_count(const Flat& in, const std::vector<float>& dash);

// A subpath of one repeated point that still counts as a stroke.
bool is_zero_length(const Flat& f, const SubPath& s);

// The stroke of an undashed Flat: zero-length subpaths become cap dots.
Flat with_cap_dots(const Flat& in, const CapDots& dots);

// Dashes a Flat in local units into open pieces, the pattern restarting on
// every subpath; zero-length dashes and subpaths become cap dots.
Flat dashed(const Flat& in, const std::vector<float>& dash, const CapDots& dots);

// Assigns every stroke segment to the bands its ink may reach.
void bucket_segments(PreparedPath& pp, const Flat& st, double reach, std::uint32_t band_rows, std::uint32_t n_bands);

// The part of the stroke that can reach one band, as open runs of segments or
// whole rings; first_of gets, per subpath of the piece, the index in the
// stroke of its first point when it is a run of an open subpath, else -1.
void piece_for_band(const PreparedPath& pp, std::size_t band, Flat& out, std::vector<std::int64_t>& first_of);

}  // namespace inkweave::raster
