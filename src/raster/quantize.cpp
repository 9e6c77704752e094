// Palette reduction for GIF frames.
//
// Plots rarely use more than a few dozen colours once anti-aliasing is counted
// out, and then an exact palette loses nothing; the distinct colours are
// gathered in a small open-addressing table and the scan stops at the 257th.
//
// Other frames go through NeuQuant (a Kohonen map of 256 neurons on the colour
// cube, trained on a sample of the pixels), in integer arithmetic exactly as
// published so that the palette is reproducible. Pixels are sampled by a prime
// step that does not divide the pixel count, so the sample sweeps the whole
// frame instead of a few columns. The nearest-colour search sorts the network
// by green and walks outwards from the pixel's green value, stopping once the
// green difference alone exceeds the best distance found.
#include "raster/quantize.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/error.h"

namespace inkweave::raster {
namespace {

constexpr int kNetSize = NeuQuant::kNetSize;
constexpr int kMaxNetPos = kNetSize - 1;
// Pixel counts tried as the sampling step, in order; the first that does not
// divide the pixel count is used.
constexpr int kPrimes[4] = {499, 491, 487, 503};
constexpr int kMinPicturePixels = 503;  // below this every pixel is used
constexpr int kCycles = 100;            // learning steps over which rates decay
constexpr int kNetBiasShift = 4;        // colour values carry 4 fraction bits while learning
constexpr int kIntBiasShift = 16;       // frequencies and biases carry 16
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kInitRad = kNetSize >> 3;  // neighbourhood radius at the start, in neurons
constexpr int kRadiusBiasShift = 6;
constexpr int kInitRadius = kInitRad * (1 << kRadiusBiasShift);
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);

std::uint32_t packed(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Up to 256 distinct packed colours and their palette positions.
class ExactColours {
 public:
  // False once a 257th distinct colour arrives.
  bool add(std::uint32_t c) {
    std::size_t s = slot(c);
    if (keys_[s] == std::uint64_t{c} + 1) return true;
    if (count_ == 256) return false;
    keys_[s] = std::uint64_t{c} + 1;
    colours_[count_++] = c;
    return true;
  }
  std::size_t count() const { return count_; }
  // Sorts the colours ascending (by r, g, b, a, as they are packed) and
  // numbers them in that order.
  void number() {
    std::sort(colours_.begin(), colours_.begin() + static_cast<std::ptrdiff_t>(count_));
    for (std::size_t i = 0; i < count_; ++i) index_[slot(colours_[i])] = static_cast<std::uint8_t>(i);
  }
  std::uint32_t colour(std::size_t i) const { return colours_[i]; }
  std::uint8_t index(std::uint32_t c) const { return index_[slot(c)]; }

 private:
  // The slot holding c, or the empty slot where it belongs. The table is at
  // most a quarter full, so probes stay short.
  std::size_t slot(std::uint32_t c) const {
    std::size_t s = (c * 0x9E3779B1u) >> (32 - kBits);
    while (keys_[s] != 0 && keys_[s] != std::uint64_t{c} + 1) s = (s + 1) & (kSlots - 1);
    return s;
  }
  static constexpr int kBits = 10;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  std::array<std::uint64_t, kSlots> keys_{};  // colour + 1; 0 = empty
  std::array<std::uint8_t, kSlots> index_{};
  std::array<std::uint32_t, 256> colours_{};
  std::size_t count_ = 0;
};

std::optional<IndexedImage> exact_palette(std::span<const std::uint8_t> rgba) {
  auto table = std::make_unique<ExactColours>();
  const std::size_t n = rgba.size() / 4;
  std::uint32_t last = packed(rgba.data());
  table->add(last);
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint32_t c = packed(rgba.data() + 4 * i);
    if (c == last) continue;  // runs of one colour are the common case in plots
    last = c;
    if (!table->add(c)) return std::nullopt;
  }
  table->number();
  IndexedImage out;
  out.palette.resize(table->count());
  for (std::size_t i = 0; i < table->count(); ++i) {
    const std::uint32_t c = table->colour(i);
    out.palette[i] = {static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                      static_cast<std::uint8_t>(c >> 8)};
  }
  out.indices.resize(n);
  last = packed(rgba.data());
  std::uint8_t last_index = table->index(last);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t c = packed(rgba.data() + 4 * i);
    if (c != last) {
      last = c;
      last_index = table->index(c);
    }
    out.indices[i] = last_index;
  }
  return out;
}

}  // namespace

NeuQuant::NeuQuant(std::span<const std::uint8_t> rgba, int sample_factor) : learning_(std::make_unique<Learning>()) {
  IW_CHECK(rgba.size() >= 4 && rgba.size() % 4 == 0, "NeuQuant needs whole pixels");
  IW_CHECK(sample_factor >= 1, "NeuQuant sampling factor must be at least 1");
  Learning& l = *learning_;
  for (int i = 0; i < kNetSize; ++i) {
    // Start on the grey diagonal, evenly spaced.
    const int v = (i << (kNetBiasShift + 8)) / kNetSize;
    l.chan[0][i] = l.chan[1][i] = l.chan[2][i] = v;
    l.freq[i] = kIntBias / kNetSize;
    l.bias[i] = 0;
  }
  learn(rgba, sample_factor);
  for (int i = 0; i < kNetSize; ++i) {
    for (int k = 0; k < 3; ++k) {
      net_[i][k] = l.chan[k][i] >> kNetBiasShift;
      palette_[i][k] = static_cast<std::uint8_t>(net_[i][k]);
    }
    net_[i][3] = i;
  }
  learning_.reset();
  build_index();
}

std::array<std::array<std::uint8_t, 3>, NeuQuant::kNetSize> NeuQuant::palette() const { return palette_; }

namespace {

// The contest over all neurons, written without branches so that it runs in
// vector registers: a distance and its position are packed into one key
// (distance * 256 + position), so the smallest key is the first neuron with
// the smallest distance, as a strict scan would find. Frequencies stay below
// 2^17, and a bias falls by 2^16 per win and climbs back as the frequency
// decays, staying far inside 32 bits; bias >> 12 keeps every key in range.
// Under ThreadSanitizer there is one version: the loader runs the version
// picker before the sanitizer's runtime starts, and an instrumented picker
// then crashes a program that links this code directly.
#if IW_TSAN
#define IW_CONTEST_CLONES
#else
#define IW_CONTEST_CLONES __attribute__((target_clones("avx2", "default")))
#endif
IW_CONTEST_CLONES
void contest_keys(const std::int32_t* __restrict r_net, const std::int32_t* __restrict g_net,
                  const std::int32_t* __restrict b_net, std::int32_t* __restrict bias, std::int32_t* __restrict freq,
                  int r, int g, int b, std::int32_t& best_key, std::int32_t& best_bias_key) {
  std::int32_t k0 = 0x7FFFFFFF, k1 = 0x7FFFFFFF;
  for (int i = 0; i < kNetSize; ++i) {
    const std::int32_t d = std::abs(r_net[i] - r) + std::abs(g_net[i] - g) + std::abs(b_net[i] - b);
    const std::int32_t bias_d = d - (bias[i] >> (kIntBiasShift - kNetBiasShift));
    k0 = std::min(k0, d * 256 + i);
    k1 = std::min(k1, bias_d * 256 + i);
    const std::int32_t beta_freq = freq[i] >> kBetaShift;
    freq[i] -= beta_freq;
    bias[i] += beta_freq << kGammaShift;
  }
  best_key = k0;
  best_bias_key = k1;
}

}  // namespace

// Finds the neuron closest to (r, g, b), counting every neuron's distance
// against a bias that favours rarely chosen neurons, and updates frequencies
// and biases so that no neuron stays dead. Returns the best biased neuron.
int NeuQuant::contest(int r, int g, int b) {
  Learning& l = *learning_;
  std::int32_t best_key, best_bias_key;
  contest_keys(l.chan[0], l.chan[1], l.chan[2], l.bias, l.freq, r, g, b, best_key, best_bias_key);
  const int best_pos = best_key & 255;
  l.freq[best_pos] += kBeta;
  l.bias[best_pos] -= kBetaGamma;
  return best_bias_key & 255;
}

// Moves neuron i towards (r, g, b) by alpha / 1024. Integer division truncates
// towards zero, as in the published algorithm.
void NeuQuant::alter_single(int alpha, int i, int r, int g, int b) {
  Learning& l = *learning_;
  const int target[3] = {r, g, b};
  for (int k = 0; k < 3; ++k) l.chan[k][i] -= (alpha * (l.chan[k][i] - target[k])) / kInitAlpha;
}

// Moves the neurons within rad of i towards (r, g, b), less the farther they are.
void NeuQuant::alter_neighbours(int rad, int i, int r, int g, int b) {
  Learning& l = *learning_;
  const int target[3] = {r, g, b};
  const int lo = std::max(i - rad, -1), hi = std::min(i + rad, kNetSize);
  int j = i + 1, k = i - 1, m = 1;
  while (j < hi || k > lo) {
    const int a = l.rad_power[m++];
    for (int n : {j < hi ? j++ : -1, k > lo ? k-- : -1}) {
      if (n < 0) continue;
      for (int c = 0; c < 3; ++c) l.chan[c][n] -= (a * (l.chan[c][n] - target[c])) / kAlphaRadBias;
    }
  }
}

void NeuQuant::learn(std::span<const std::uint8_t> rgba, int sample_factor) {
  const std::size_t pixels = rgba.size() / 4;
  if (pixels < kMinPicturePixels) sample_factor = 1;
  const int alpha_dec = 30 + (sample_factor - 1) / 3;
  const std::size_t sample_pixels = pixels / static_cast<std::size_t>(sample_factor);
  // The published code divides by this step count; frames of 503 to 999
  // pixels at factor 10 give fewer than 100 samples and a step of 0. Use at
  // least 1 so they decay every sample; every other frame is unaffected.
  const std::size_t delta = std::max<std::size_t>(1, sample_pixels / kCycles);
  int alpha = kInitAlpha;
  int radius = kInitRadius;
  int rad = radius >> kRadiusBiasShift;
  if (rad <= 1) rad = 0;
  auto set_rad_power = [&] {
    for (int i = 0; i < rad; ++i) learning_->rad_power[i] = alpha * (((rad * rad - i * i) * kRadBias) / (rad * rad));
  };
  set_rad_power();
  std::size_t step = 1;
  if (pixels >= kMinPicturePixels) {
    step = static_cast<std::size_t>(kPrimes[3]);
    for (int p : {kPrimes[0], kPrimes[1], kPrimes[2]})
      if (pixels % static_cast<std::size_t>(p) != 0) {
        step = static_cast<std::size_t>(p);
        break;
      }
  }
  std::size_t pos = 0;
  for (std::size_t i = 0; i < sample_pixels;) {
    const std::uint8_t* px = rgba.data() + 4 * pos;
    const int r = px[0] << kNetBiasShift, g = px[1] << kNetBiasShift, b = px[2] << kNetBiasShift;
    const int j = contest(r, g, b);
    alter_single(alpha, j, r, g, b);
    if (rad) alter_neighbours(rad, j, r, g, b);
    pos += step;
    if (pos >= pixels) pos -= pixels;
    ++i;
    if (i % delta == 0) {
      alpha -= alpha / alpha_dec;
      radius -= radius / kRadiusDec;
      rad = radius >> kRadiusBiasShift;
      if (rad <= 1) rad = 0;
      set_rad_power();
    }
  }
}

// Sorts the network by green (selection sort, as published, so equal greens
// keep a fixed order) and records where each green value's search starts.
void NeuQuant::build_index() {
  int previous = 0, start = 0;
  for (int i = 0; i < kNetSize; ++i) {
    int small_pos = i, small_val = net_[i][1];
    for (int j = i + 1; j < kNetSize; ++j)
      if (net_[j][1] < small_val) {
        small_pos = j;
        small_val = net_[j][1];
      }
    if (small_pos != i) std::swap(net_[i], net_[small_pos]);
    if (small_val != previous) {
      green_index_[previous] = (start + i) >> 1;
      for (int j = previous + 1; j < small_val; ++j) green_index_[j] = i;
      previous = small_val;
      start = i;
    }
  }
  green_index_[previous] = (start + kMaxNetPos) >> 1;
  for (int j = previous + 1; j < 256; ++j) green_index_[j] = kMaxNetPos;
}

std::uint8_t NeuQuant::index_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  int best_d = 1000, best = -1;  // 1000 exceeds any distance (at most 765)
  int i = green_index_[g], j = i - 1;
  auto consider = [&](const std::array<int, 4>& p, int green_d) {
    int d = green_d + std::abs(p[0] - r);
    if (d >= best_d) return;
    d += std::abs(p[2] - b);
    if (d < best_d) {
      best_d = d;
      best = p[3];
    }
  };
  while (i < kNetSize || j >= 0) {
    if (i < kNetSize) {
      const auto& p = net_[i];
      const int d = p[1] - g;
      if (d >= best_d) {
        i = kNetSize;
      } else {
        ++i;
        consider(p, std::abs(d));
      }
    }
    if (j >= 0) {
      const auto& p = net_[j];
      const int d = g - p[1];
      if (d >= best_d) {
        j = -1;
      } else {
        --j;
        consider(p, std::abs(d));
      }
    }
  }
  IW_CHECK(best >= 0, "NeuQuant search found no colour");
  return static_cast<std::uint8_t>(best);
}

IndexedImage quantize(std::span<const std::uint8_t> rgba) {
  IW_CHECK(rgba.size() >= 4 && rgba.size() % 4 == 0, "a frame needs whole pixels");
  if (auto exact = exact_palette(rgba)) return std::move(*exact);
  const NeuQuant net(rgba, 10);
  IndexedImage out;
  const auto pal = net.palette();
  out.palette.assign(pal.begin(), pal.end());
  const std::size_t n = rgba.size() / 4;
  out.indices.resize(n);
  // Anti-aliased plots repeat a few thousand colours; remembering recent
  // answers in a direct-mapped table spares most searches.
  constexpr int kCacheBits = 12;
  std::vector<std::uint64_t> cached(std::size_t{1} << kCacheBits, 0);  // (colour + 1) << 8 | index, 0 = none
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = rgba.data() + 4 * i;
    const std::uint32_t key = ((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]) + 1;
    std::uint64_t& slot = cached[(key * 0x9E3779B1u) >> (32 - kCacheBits)];
    if (slot >> 8 != key) slot = (std::uint64_t{key} << 8) | net.index_of(p[0], p[1], p[2]);
    out.indices[i] = static_cast<std::uint8_t>(slot);
  }
  return out;
}

}  // namespace inkweave::raster
