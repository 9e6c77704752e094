// The raster renderer: turns a Scene into a premultiplied RGBA8 pixmap, painting
// large busy scenes in horizontal bands on the work pool. Output bytes do not
// depend on the number of threads. Reads the scene only; safe to run while no
// thread changes that scene.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "scene/scene.h"

namespace inkweave::raster {

// An allocator whose resize() leaves new bytes uninitialised: every byte of a
// render is written by the band that owns it, so zeroing first would be a
// wasted pass over the whole raster on the calling thread.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using PixelBuffer = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// Premultiplied RGBA8, row-major, top row first; width, height >= 1.
struct Pixmap {
  std::uint32_t width = 0, height = 0;
  PixelBuffer data;
};

struct RasterSize {
  std::uint32_t width, height;
};

// Pixel size of a scene at scale device pixels per point (a non-finite or
// non-positive scale counts as 1). Throws ValueError past the 4 GB limit.
RasterSize raster_size(const scene::Scene& s, double scale);

// Renders the closed part of the scene (open groups are not drawn). Throws
// ValueError with the user-facing message when the raster is too large or
// cannot be allocated.
Pixmap render(const scene::Scene& s, double scale, bool transparent);

// How a render is split; exposed for tests and benchmarks.
struct BandPlan {
  std::uint32_t bands = 1;
  std::uint32_t rows_per_band = 0;
  std::uint64_t work = 0;
};
BandPlan plan_bands(const scene::Scene& s, double scale, RasterSize size);

// render() with a given split instead of the planned one (tests compare splits).
Pixmap render_with_plan(const scene::Scene& s, double scale, bool transparent, const BandPlan& plan);

// Premultiplied to straight alpha in place (alpha 255 untouched, alpha 0 -> 0).
void unpremultiply(std::span<std::uint8_t> rgba);

// The whole to_png pipeline: render at dpi (a non-finite or non-positive dpi
// counts as 72), unpremultiply when transparent, encode as a still PNG.
std::vector<std::uint8_t> scene_to_png(const scene::Scene& s, double dpi, bool transparent);

}  // namespace inkweave::raster
