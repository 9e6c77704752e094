#include "raster/gif_writer.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "raster/quantize.h"

using namespace inkweave::raster;

namespace {

// A strict GIF LZW decoder: every code must be in range at the width the
// decoder expects, the stream must end with the end code, and nothing but
// zero padding may follow it.
std::vector<std::uint8_t> strict_decode(const std::vector<std::uint8_t>& data, int min_code_size) {
  const std::uint32_t clear = 1u << min_code_size, end = clear + 1;
  std::size_t bitpos = 0;
  auto read = [&](int width) -> std::uint32_t {
    std::uint32_t v = 0;
    for (int b = 0; b < width; ++b, ++bitpos) {
      if (bitpos / 8 >= data.size()) throw std::runtime_error("read past the data");
      v |= ((data[bitpos / 8] >> (bitpos % 8)) & 1u) << b;
    }
    return v;
  };
  std::vector<std::vector<std::uint8_t>> table;
  auto reset = [&] {
    table.assign(end + 1, {});
    for (std::uint32_t i = 0; i < clear; ++i) table[i] = {static_cast<std::uint8_t>(i)};
  };
  reset();
  int width = min_code_size + 1;
  std::vector<std::uint8_t> out, prev;
  bool have_prev = false;
  if (read(width) != clear) throw std::runtime_error("no clear code first");
  for (;;) {
    const std::uint32_t code = read(width);
    if (code == clear) {
      reset();
      width = min_code_size + 1;
      have_prev = false;
      continue;
    }
    if (code == end) break;
    std::vector<std::uint8_t> entry;
    if (code < table.size() && (code < clear || code > end)) {
      entry = table[code];
    } else if (code == table.size() && have_prev) {
      entry = prev;
      entry.push_back(prev[0]);
    } else {
      throw std::runtime_error("code out of range: " + std::to_string(code));
    }
    if (have_prev && table.size() < 4096) {
      auto added = prev;
      added.push_back(entry[0]);
      table.push_back(added);
      if (table.size() == (1u << width) && width < 12) ++width;
    }
    out.insert(out.end(), entry.begin(), entry.end());
    prev = entry;
    have_prev = true;
  }
  if ((bitpos + 7) / 8 != data.size()) throw std::runtime_error("bytes left after the end code");
  for (std::size_t b = bitpos; b < data.size() * 8; ++b)
    if ((data[b / 8] >> (b % 8)) & 1) throw std::runtime_error("padding bits are not zero");
  return out;
}

}  // namespace

TEST(Lzw, RoundTripsThroughAStrictDecoder) {
  // Every length up to a few thousand meets each width change at the end of
  // the stream; long runs fill the table and force clear codes.
  std::mt19937 rng(11);
  for (int mcs : {2, 3, 5, 8}) {
    for (std::size_t n = 0; n < 3000; n += (n < 700 ? 1 : 97)) {
      for (int alphabet : {1, 3, 1 << mcs}) {
        std::vector<std::uint8_t> idx(n);
        for (auto& v : idx) v = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(alphabet));
        const auto enc = gif::lzw_encode(idx, mcs);
        std::vector<std::uint8_t> back;
        ASSERT_NO_THROW(back = strict_decode(enc, mcs)) << "mcs " << mcs << " n " << n << " alphabet " << alphabet;
        ASSERT_EQ(back, idx) << "mcs " << mcs << " n " << n << " alphabet " << alphabet;
      }
    }
  }
  // Long streams: noise refills the table many times; a plot-like image of
  // long runs reaches 12-bit codes with few clears.
  std::vector<std::uint8_t> noise(300000), runs(300000);
  for (auto& v : noise) v = static_cast<std::uint8_t>(rng());
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<std::uint8_t>((i / 37) % 5 == 0 ? rng() % 4 : 0);
  EXPECT_EQ(strict_decode(gif::lzw_encode(noise, 8), 8), noise);
  EXPECT_EQ(strict_decode(gif::lzw_encode(runs, 2), 2), runs);
}

TEST(Lzw, MinimumCodeSizeIsTheLargestIndexBitLength) {
  const struct {
    std::vector<std::uint8_t> idx;
    int want;
  } cases[] = {{{0}, 2}, {{3, 1}, 2}, {{4}, 3}, {{0, 7}, 3}, {{8}, 4}, {{127}, 7}, {{128}, 8}, {{255, 0}, 8}};
  for (const auto& c : cases) EXPECT_EQ(gif::min_code_size(c.idx), c.want) << int(c.idx[0]);
}

TEST(Quantize, ExactPaletteIsSortedAndNeuQuantTakesOverAt257Colours) {
  // 256 distinct colours in scrambled order keep an exact sorted palette.
  std::vector<std::uint8_t> rgba;
  std::mt19937 rng(3);
  std::vector<int> order(256);
  for (int i = 0; i < 256; ++i) order[i] = (i * 97) % 256;
  for (int v : order)
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(v % 7), static_cast<std::uint8_t>(v),
                             static_cast<std::uint8_t>(255 - v), 255});
  const IndexedImage exact = quantize(rgba);
  ASSERT_EQ(exact.palette.size(), 256u);
  EXPECT_TRUE(std::is_sorted(exact.palette.begin(), exact.palette.end()));
  for (std::size_t i = 0; i < 256; ++i) {
    const auto& c = exact.palette[exact.indices[i]];
    EXPECT_EQ(c[0], rgba[4 * i]);
    EXPECT_EQ(c[1], rgba[4 * i + 1]);
    EXPECT_EQ(c[2], rgba[4 * i + 2]);
  }
  rgba.insert(rgba.end(), {200, 201, 202, 255});
  EXPECT_EQ(quantize(rgba).palette.size(), 256u);  // NeuQuant always has 256 entries
}

TEST(Quantize, NeuQuantLearnsFromFramesOfEverySize) {
  // Frames of 503 to 999 pixels sample fewer than 100 pixels at factor 10;
  // they must still learn (and not divide by zero).
  std::mt19937 rng(5);
  for (std::size_t pixels : {1, 2, 257, 502, 503, 600, 999, 1000, 5000}) {
    std::vector<std::uint8_t> rgba(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
      rgba[4 * i] = static_cast<std::uint8_t>(rng());
      rgba[4 * i + 1] = static_cast<std::uint8_t>(rng());
      rgba[4 * i + 2] = static_cast<std::uint8_t>(rng());
      rgba[4 * i + 3] = 255;
    }
    const NeuQuant net(rgba, 10);
    const auto pal = net.palette();
    // Each pixel maps to a palette entry no farther than the farthest corner.
    for (std::size_t i = 0; i < pixels; ++i) {
      const auto& c = pal[net.index_of(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2])];
      int d = 0, best = 1000;
      for (int k = 0; k < 3; ++k) d += std::abs(c[k] - rgba[4 * i + k]);
      for (const auto& p : pal) {
        int e = 0;
        for (int k = 0; k < 3; ++k) e += std::abs(p[k] - rgba[4 * i + k]);
        best = std::min(best, e);
      }
      ASSERT_EQ(d, best) << pixels << " pixels, pixel " << i;  // the search finds the true nearest entry
    }
  }
}
