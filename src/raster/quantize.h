// Colour reduction of opaque RGBA frames to at most 256 palette entries, as a
// GIF frame needs. A frame with at most 256 distinct colours keeps them exactly;
// any other frame goes through a NeuQuant network. Pure functions of their
// input, safe from any thread.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace inkweave::raster {

// A palette of 1 to 256 RGB entries and one palette index per pixel.
struct IndexedImage {
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::vector<std::uint8_t> indices;
};

// rgba holds whole pixels (a multiple of 4 bytes, at least one pixel).
// At most 256 distinct (r, g, b, a) colours: the palette is exactly those
// colours sorted by r, then g, b and a. More: a NeuQuant network of 256
// entries trained with sampling factor 10; palette in network order.
IndexedImage quantize(std::span<const std::uint8_t> rgba);

// The published NeuQuant colour network (Kohonen self-organising map of 256
// neurons) trained on the red, green and blue bytes of RGBA pixels.
class NeuQuant {
 public:
  static constexpr int kNetSize = 256;
  // rgba: whole pixels, at least one. sample_factor >= 1 (1 = every pixel);
  // frames under 503 pixels always learn from every pixel.
  NeuQuant(std::span<const std::uint8_t> rgba, int sample_factor);
  // The trained colours in network order.
  std::array<std::array<std::uint8_t, 3>, kNetSize> palette() const;
  // Network index of the nearest colour (sum of absolute channel differences).
  std::uint8_t index_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;

 private:
  void learn(std::span<const std::uint8_t> rgba, int sample_factor);
  int contest(int r, int g, int b);
  void alter_single(int alpha, int i, int r, int g, int b);
  void alter_neighbours(int rad, int i, int r, int g, int b);
  void build_index();

  // While learning, one array per channel (r, g, b, with 4 fraction bits) so
  // that the search over all neurons runs in vector registers.
  struct Learning {
    alignas(32) std::int32_t chan[3][kNetSize];
    alignas(32) std::int32_t bias[kNetSize];
    alignas(32) std::int32_t freq[kNetSize];
    std::int32_t rad_power[kNetSize / 8];
  };
  // After learning, per neuron: r, g, b, then its network index, sorted by green.
  std::array<std::array<int, 4>, kNetSize> net_{};
  std::unique_ptr<Learning> learning_;
  std::array<int, 256> green_index_{};  // where the search for a green value starts
  std::array<std::array<std::uint8_t, 3>, kNetSize> palette_{};
};

}  // namespace inkweave::raster
