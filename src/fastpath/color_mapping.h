// Values to colours through a norm (a scale function applied to the value and
// to the limits) and a 256-entry RGBA lookup table, for colour lists and for
// colour-mapped images that keep their normalised values so renderers can
// resample the field rather than its colours. Pure functions; safe on any thread.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fastpath/scale.h"
#include "scene/scene.h"

namespace inkweave::fastpath {

// Borrows its table for its own lifetime.
class ColorMapper {
 public:
  static constexpr std::uint16_t kNoColor = 256;

  // Never fails. Equal, reversed or NaN limits give a span of 1; on a log norm
  // a vmin of 0 or below gives a NaN low end, which maps every value to entry 0.
  ColorMapper(std::span<const std::uint8_t> lut, std::string_view norm, double vmin, double vmax) noexcept;

  // The table entry of v, or kNoColor when the norm gives v no finite value.
  // t receives the normalised position, clamped to [0, 1] (NaN with a NaN low end).
  std::uint16_t index(double v, double& t) const noexcept;

  std::span<const std::uint8_t> lut() const noexcept { return lut_; }
  const ScaleFn& norm() const noexcept { return norm_; }
  double lo() const noexcept { return lo_; }
  double span() const noexcept { return span_; }

 private:
  std::span<const std::uint8_t> lut_;
  ScaleFn norm_;
  double lo_ = 0, span_ = 1;
};

// The table index of each value (kNoColor for none), in order. Throws
// InternalError when a value reaches an entry past the end of the table.
std::vector<std::uint16_t> map_color_indices(std::span<const double> values, const ColorMapper& mapper);
// How many values got each table index, kNoColor included.
using IndexCounts = std::array<std::uint64_t, ColorMapper::kNoColor + 1>;
// The same indices into out (room for values.size() entries), and their counts.
IndexCounts map_color_indices(std::span<const double> values, const ColorMapper& mapper, std::uint16_t* out);

struct ColormappedImageArgs {
  std::span<const double> values;  // row-major, data row 0 first
  std::uint32_t width = 0, height = 0;
  double vmin = 0, vmax = 1;
  std::span<const std::uint8_t> lut;
  std::string_view norm;
  bool origin_upper = true;  // data row 0 is the top pixel row
  bool flip_x = false;       // data column 0 is the rightmost pixel column
  double x = 0, y = 0, w = 0, h = 0;
};

// The image node of a colour-mapped field, its normalised values attached.
// Values without a colour leave transparent pixels and NaN values. Throws
// InternalError, before allocating anything, when values hold fewer than
// width x height entries, and when a value reaches an entry past the table.
scene::ImageNode colormapped_image(const ColormappedImageArgs& args);

}  // namespace inkweave::fastpath
