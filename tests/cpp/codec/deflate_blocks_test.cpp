#include "codec/deflate_blocks.h"

#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/error.h"

using namespace inkweave::codec::deflate;

namespace {

enum class Data { Noise, Text, Tiny, Empty, Mixed };

std::vector<std::uint8_t> make_data(Data kind, std::size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n) * 7 + static_cast<unsigned>(kind));
  std::vector<std::uint8_t> d(n);
  const std::string words[] = {"axis ", "tick ", "label ", "line ", "marker ", "legend ", "\n"};
  if (kind == Data::Tiny) {
    // One phrase over and over: the fixed codes beat a code description.
    const std::string phrase = "axis tick label ";
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(phrase[i % phrase.size()]);
    return d;
  }
  std::size_t i = 0;
  while (i < n) {
    // Mixed: runs of noise between runs of words, so that block statistics
    // change and the compressor splits blocks.
    const bool noise = kind == Data::Noise || (kind == Data::Mixed && i / 20000 % 2 == 0);
    if (noise) {
      d[i++] = static_cast<std::uint8_t>(rng());
    } else {
      for (char c : words[rng() % 7])
        if (i < n) d[i++] = static_cast<std::uint8_t>(c);
    }
  }
  return d;
}

std::vector<std::uint8_t> with_libdeflate(const std::vector<std::uint8_t>& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

std::vector<std::uint8_t> with_zlib(const std::vector<std::uint8_t>& data, int level, int strategy) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&zs, data.size()) + 64);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The block boundaries zlib's inflater reports (bit positions after each
// end-of-block code), and the inflated bytes.
struct Inflated {
  std::vector<std::uint64_t> block_ends;
  std::vector<std::uint8_t> bytes;
  bool stream_end = false;
};

Inflated inflate_by_blocks(const std::vector<std::uint8_t>& z, std::size_t expected) {
  Inflated r;
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  r.bytes.resize(expected + 1);
  zs.next_in = const_cast<Bytef*>(z.data());
  zs.avail_in = static_cast<uInt>(z.size());
  zs.next_out = r.bytes.data();
  zs.avail_out = static_cast<uInt>(r.bytes.size());
  for (;;) {
    const int rc = inflate(&zs, Z_BLOCK);
    // After an end-of-block code data_type has 128 set and counts the unused
    // bits of the last byte taken. The stream ends on the call after the
    // final block's.
    if (rc == Z_OK && (zs.data_type & 128)) r.block_ends.push_back(std::uint64_t{zs.total_in} * 8 - (zs.data_type & 7));
    if (rc == Z_STREAM_END) {
      r.stream_end = true;
      break;
    }
    if (rc != Z_OK) break;
  }
  r.bytes.resize(zs.total_out);
  inflateEnd(&zs);
  return r;
}

}  // namespace

TEST(DeflateBlocks, FindsTheFinalBlockAndEndsWithASyncFlush) {
  const struct {
    const char* what;
    Data data;
    std::size_t n;
    int level;       // libdeflate level, or zlib's when strategy >= 0
    int strategy;    // -1: libdeflate
    int first_type;  // BTYPE of the first block: 0 stored, 1 fixed, 2 dynamic
    std::size_t min_blocks;
  } cases[] = {
      {"noise: stored blocks", Data::Noise, 200000, 6, -1, 0, 2},
      {"empty: one empty stored block", Data::Empty, 0, 6, -1, 0, 1},
      {"short: fixed codes", Data::Tiny, 300, 6, -1, 1, 1},
      {"text: dynamic codes", Data::Text, 50000, 6, -1, 2, 1},
      {"mixed: several blocks of several kinds", Data::Mixed, 262144, 6, -1, -1, 5},
      {"mixed at the slowest level", Data::Mixed, 262144, 12, -1, -1, 5},
      {"zlib, fixed codes only", Data::Text, 100000, 6, Z_FIXED, 1, 1},
      {"zlib, literals only", Data::Text, 100000, 6, Z_HUFFMAN_ONLY, 2, 2},
      {"zlib, runs", Data::Text, 300000, 9, Z_RLE, 2, 2},
      {"zlib, three bytes", Data::Tiny, 3, 6, Z_DEFAULT_STRATEGY, 1, 1},
  };
  for (const auto& c : cases) {
    const auto data = make_data(c.data, c.n);
    auto z = c.strategy < 0 ? with_libdeflate(data, c.level) : with_zlib(data, c.level, c.strategy);
    ASSERT_FALSE(z.empty()) << c.what;
    if (c.first_type >= 0) {
      EXPECT_EQ(z[0] >> 1 & 3, c.first_type) << c.what;
    }

    const Inflated oracle = inflate_by_blocks(z, c.n);
    ASSERT_TRUE(oracle.stream_end) << c.what;
    ASSERT_EQ(oracle.bytes, data) << c.what;
    const FinalBlock f = find_final_block(z);
    const auto& ends = oracle.block_ends;
    EXPECT_GE(ends.size(), c.min_blocks) << c.what;
    EXPECT_EQ(f.end_bit, ends.back()) << c.what;
    EXPECT_EQ(f.header_bit, ends.size() > 1 ? ends[ends.size() - 2] : 0) << c.what;

    // The piece inflates to the same bytes, ends on a byte boundary with the
    // empty stored block, and leaves the stream open.
    end_with_sync_flush(z);
    ASSERT_GE(z.size(), 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(z.end() - 4, z.end()), (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF}));
    const Inflated piece = inflate_by_blocks(z, c.n);
    EXPECT_FALSE(piece.stream_end) << c.what;
    EXPECT_EQ(piece.bytes, data) << c.what;
    EXPECT_EQ(piece.block_ends.back(), z.size() * 8) << c.what;
  }
}

TEST(DeflateBlocks, BrokenStreamsFailWithoutReadingPastTheEnd) {
  const auto data = make_data(Data::Mixed, 70000);
  for (const auto& z : {with_libdeflate(data, 6), with_zlib(make_data(Data::Tiny, 40), 6, Z_FIXED)}) {
    // Every proper prefix ends inside the final block: the first bytes one
    // by one, then a sample, and the stream one byte short.
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n + 1 < z.size(); n += n < 64 ? 1 : 97) cuts.push_back(n);
    cuts.push_back(z.size() - 1);
    for (const std::size_t n : cuts) {
      const std::vector<std::uint8_t> cut(z.begin(), z.begin() + n);
      EXPECT_THROW(find_final_block(cut), inkweave::InternalError) << n;
    }
    // A byte after the final block is refused.
    auto longer = z;
    longer.push_back(0);
    EXPECT_THROW(find_final_block(longer), inkweave::InternalError);
    // Flipped bits: either some stream is found within the bytes, or an
    // internal failure; never a read outside them (the sanitizer build
    // watches).
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
      auto bad = z;
      bad[rng() % std::min<std::size_t>(bad.size(), 200)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      try {
        const FinalBlock f = find_final_block(bad);
        EXPECT_LE(f.end_bit, bad.size() * 8);
        EXPECT_LT(f.header_bit, f.end_bit);
      } catch (const inkweave::InternalError&) {
      }
    }
  }
}
