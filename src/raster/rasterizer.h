// The small interface between the renderer and the 2D anti-aliased rasteriser
// library, which stays hidden behind it (only rasterizer.cpp includes it).
// Pixmaps are premultiplied RGBA8 with a stride of width x 4; masks are 8-bit
// coverage planes of the pixmap's size. Every call only touches the memory it
// is given, so disjoint bands may be painted from different threads.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "scene/scene.h"

namespace inkweave::raster {

using scene::Box;
using scene::Transform;

// Where a pixmap sits in the whole raster: a band is rows [row0, row0 + height).
struct Target {
  std::uint8_t* pixels;
  std::uint32_t width, height;
  std::uint32_t row0 = 0;
};

// A path as the rasteriser takes it: coordinates narrowed to 32-bit floats,
// subpaths started by MoveTo, segments without a MoveTo starting at the last
// point. Construction refuses paths with fewer than two points or non-finite
// coordinates.
class RasterPath {
 public:
  static std::optional<RasterPath> from(const scene::Path& path);

  enum Cmd : std::uint8_t { Move, Line, Quad, Cubic, Close };  // numbered as scene::Verb
  std::vector<Cmd> cmds;
  std::vector<float> xy;                 // the points of each command, in order
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounds over every point
};

struct StrokeStyle {
  float width = 1;
  float miter_limit = 4;
  scene::LineCap cap = scene::LineCap::Butt;
  scene::LineJoin join = scene::LineJoin::Round;
  std::vector<float> dash;  // empty = solid; else validated on, off, ... pairs
};

// The stroke description of a scene stroke: a dash only when the pattern is
// well formed (an even count of at least 2, none negative, a finite positive
// sum), solid otherwise; miter limit 4.
StrokeStyle stroke_style(const scene::Stroke& st);

struct Flat;
struct StrokeJoins;

// A path made ready for painting under one transform: flattened for filling,
// flattened and dashed for stroking, with the device y of every stroke vertex
// so each band can cull cheaply. Built once per render and shared read-only by
// all bands.
class PreparedPath {
 public:
  // m is the transform of the whole raster (no band shift); the raster is
  // width pixels wide, painted in n_bands bands of band_rows rows. Null when
  // the rasteriser refuses the path or the transform makes it non-finite.
  static std::unique_ptr<PreparedPath> make(const scene::Path& path, const Transform& m, bool fill,
                                            const StrokeStyle* stroke, std::uint32_t width, std::uint32_t band_rows,
                                            std::uint32_t n_bands);
  ~PreparedPath();
  // Every band then runs the stroke generator on its own piece; same pixels.
  void drop_shared_joins();

  std::unique_ptr<Flat> fill;
  std::unique_ptr<Flat> stroke;
  std::vector<float> stroke_ydev;  // device y of each stroke point
  double approx_scale = 1;
  double reach = 0;  // how far ink reaches from the centre line, device px
  std::uint32_t band_rows = 0;
  std::vector<std::vector<std::uint32_t>> buckets;  // per band: segment ids, ascending
  std::vector<std::uint32_t> seg_base;              // per stroke subpath: id of its first segment
  std::vector<std::size_t> lone_points;             // subpaths of a single point
  std::unique_ptr<StrokeJoins> joins;               // stroke joins computed once for all bands, or null
};

// Fills (or strokes) with a straight-alpha colour, source-over, anti-aliased,
// optionally through mask (same size as the target). m is the band's transform.
void fill_path(const Target& t, const PreparedPath& p, scene::Color c, scene::FillRule rule, const Transform& m,
               const std::uint8_t* mask);
void stroke_path(const Target& t, const PreparedPath& p, scene::Color c, const StrokeStyle& s, const Transform& m,
                 const std::uint8_t* mask);

// Coverage of the path (255 = inside) into a zeroed mask of the target's size.
// False, with the mask untouched, when the transform makes the path non-finite.
bool fill_mask(const Target& t, std::uint8_t* mask, const RasterPath& p, scene::FillRule rule, const Transform& m);

}  // namespace inkweave::raster
