#include "codec/png_writer.h"

#include <zlib.h>

#include <numeric>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/pool.h"

using namespace inkweave::codec::png;

namespace {

std::vector<std::uint8_t> inflate_all(const std::vector<std::uint8_t>& z, std::size_t expected) {
  std::vector<std::uint8_t> out(expected + 16);
  uLongf len = out.size();
  EXPECT_EQ(uncompress(out.data(), &len, z.data(), z.size()), Z_OK);
  out.resize(len);
  return out;
}

}  // namespace

TEST(FilterRow, PicksTheCheapestWithLowerNumbersWinningTies) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> row, above;
    std::uint8_t want;
  } cases[] = {
      // One opaque white pixel: all five cost 4, None wins the tie.
      {"single white pixel", {255, 255, 255, 255}, {}, 0},
      // A constant row: Sub leaves only the first pixel; Paeth ties with it
      // (no row above), and Sub has the lower number.
      {"flat row", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {}, 1},
      // Same as the row above: Up zeroes everything.
      {"repeats above", {10, 70, 3, 200, 90, 1, 44, 5}, {10, 70, 3, 200, 90, 1, 44, 5}, 2},
      // Repeats of the row above that are all zero or all white (margins):
      // all five tie at 0 for zeros, Up and Paeth tie at 0 for white.
      {"zeros under zeros", std::vector<std::uint8_t>(12, 0), std::vector<std::uint8_t>(12, 0), 0},
      {"white under white", std::vector<std::uint8_t>(12, 255), std::vector<std::uint8_t>(12, 255), 2},
      {"zeros but the last byte under zeros", {0, 0, 0, 0, 0, 0, 0, 1}, std::vector<std::uint8_t>(8, 0), 0},
      {"one zero byte under one zero byte", {0}, {0}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out(c.row.size());
    const std::uint8_t got =
        filter_row(c.row.data(), c.above.empty() ? nullptr : c.above.data(), c.row.size(), out.data());
    EXPECT_EQ(got, c.want) << c.what;
  }
  std::vector<std::uint8_t> out(4);
  const std::uint8_t white[4] = {255, 255, 255, 255};
  filter_row(white, nullptr, 4, out.data());
  EXPECT_EQ(out, std::vector<std::uint8_t>(4, 255));
}

TEST(FilterRow, EveryCandidateMatchesTheTextbookFilters) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> above(4 * 33), row(4 * 33), out(row.size());
  for (int trial = 0; trial < 200; ++trial) {
    for (auto& b : above) b = static_cast<std::uint8_t>(rng() % (trial % 7 == 0 ? 256 : 8));
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(above[i] + rng() % 5);
    const std::uint8_t t = filter_row(row.data(), above.data(), row.size(), out.data());
    // Reconstruct the row from the filtered bytes and the chosen type.
    std::vector<std::uint8_t> back(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
      const int a = i >= 4 ? back[i - 4] : 0, b = above[i], c = i >= 4 ? above[i - 4] : 0;
      int pred = 0;
      if (t == 1) pred = a;
      if (t == 2) pred = b;
      if (t == 3) pred = (a + b) / 2;
      if (t == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      back[i] = static_cast<std::uint8_t>(out[i] + pred);
    }
    ASSERT_EQ(back, row) << "trial " << trial << " filter " << int(t);
  }
}

TEST(ZlibStream, SlicesJoinIntoOneValidStream) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, kSliceBytes, kSliceBytes + 1, 3 * kSliceBytes + 77}) {
    std::vector<std::uint8_t> data(n);
    std::mt19937 rng(static_cast<unsigned>(n));
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 16);
    const auto z = zlib_stream(data);
    ASSERT_GE(z.size(), 6u);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x9C);
    EXPECT_EQ(inflate_all(z, n), data) << n;
    const uLong adler = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(n));
    const std::uint32_t tail =
        (std::uint32_t{z[z.size() - 4]} << 24) | (z[z.size() - 3] << 16) | (z[z.size() - 2] << 8) | z[z.size() - 1];
    EXPECT_EQ(tail, adler) << n;
  }
}

TEST(ZlibStream, PiecesOfEveryBlockKindJoin) {
  // Noise compresses to stored blocks, a repeated phrase to Huffman codes;
  // each slice's final block is reopened and sync-flushed whatever its kind,
  // including a last slice of a few bytes after a full one.
  const struct {
    const char* what;
    std::size_t n, noise_from, noise_to;  // noise in [from, to), the phrase elsewhere
    int level;
  } cases[] = {
      {"noise, one byte past two slices", 2 * kSliceBytes + 1, 0, 2 * kSliceBytes + 1, 6},
      {"noise then a phrase, 40 bytes in the last slice", 3 * kSliceBytes + 40, 0, kSliceBytes + 1000, 6},
      {"a phrase then noise", 2 * kSliceBytes + 5, kSliceBytes / 2, 2 * kSliceBytes + 5, 6},
      {"the fast level", 2 * kSliceBytes + 7, kSliceBytes / 3, kSliceBytes, 4},
  };
  const std::string phrase = "axis tick label ";
  for (const auto& c : cases) {
    std::vector<std::uint8_t> data(c.n);
    std::mt19937 rng(3);
    for (std::size_t i = 0; i < c.n; ++i)
      data[i] = i >= c.noise_from && i < c.noise_to ? static_cast<std::uint8_t>(rng())
                                                    : static_cast<std::uint8_t>(phrase[i % phrase.size()]);
    const auto z = zlib_stream(data, c.level);
    EXPECT_EQ(inflate_all(z, c.n), data) << c.what;
    const uLong adler = adler32_z(adler32(0, nullptr, 0), data.data(), c.n);
    EXPECT_EQ(static_cast<std::uint32_t>(z[z.size() - 4] << 24 | z[z.size() - 3] << 16 | z[z.size() - 2] << 8 |
                                         z[z.size() - 1]),
              adler)
        << c.what;
  }
}

TEST(ZlibStream, BytesDoNotDependOnThreadCount) {
  std::vector<std::uint8_t> data(5 * kSliceBytes + 3);
  std::iota(data.begin(), data.end(), 0);
  inkweave::pool::set_max_threads(1);
  const auto one = zlib_stream(data);
  inkweave::pool::set_max_threads(2);
  const auto two = zlib_stream(data);
  inkweave::pool::set_max_threads(0);
  EXPECT_EQ(one, two);
}

TEST(ZlibImageData, EveryRowFilteredAsAWholeWhateverItsWidth) {
  // Rows narrower than a slice, rows a slice boundary cuts, and rows spanning
  // several slices, whose filter is chosen from costs summed over pieces: the
  // stream must inflate to the rows filtered one by one.
  const struct {
    std::size_t width, height;
  } cases[] = {{1, 1}, {333, 700}, {kSliceBytes / 4 + 1, 3}, {5 * kSliceBytes / 8 + 3, 4}, {kSliceBytes + 7, 2}};
  std::mt19937 rng(11);
  for (const auto& c : cases) {
    const std::size_t row_bytes = c.width * 4;
    std::vector<std::uint8_t> px(row_bytes * c.height);
    // Rows of noise, of repeats of the row above with small changes, and of
    // flat colour, so that different filters win.
    for (std::size_t r = 0; r < c.height; ++r)
      for (std::size_t i = 0; i < row_bytes; ++i) {
        std::uint8_t& b = px[r * row_bytes + i];
        if (r % 3 == 0) b = static_cast<std::uint8_t>(rng());
        if (r % 3 == 1) b = static_cast<std::uint8_t>(px[(r - 1) * row_bytes + i] + rng() % 3);
        if (r % 3 == 2) b = static_cast<std::uint8_t>(i % 4 * 60);
      }
    std::vector<std::uint8_t> want((row_bytes + 1) * c.height);
    for (std::size_t r = 0; r < c.height; ++r) {
      const std::uint8_t* row = px.data() + r * row_bytes;
      std::uint8_t* slot = want.data() + r * (row_bytes + 1);
      slot[0] = filter_row(row, r ? row - row_bytes : nullptr, row_bytes, slot + 1);
    }
    EXPECT_EQ(inflate_all(zlib_image_data(px, row_bytes, c.height), want.size()), want) << c.width;
  }
}

TEST(FrameLength, Messages) {
  EXPECT_FALSE(check_frame_length(32, 8, 2, 4));
  EXPECT_EQ(*check_frame_length(31, 8, 2, 4), "pixel buffer is 31 bytes, expected 32 for 2 x 4");
  EXPECT_EQ(*check_frame_length(0, 8, 2, 4, 3), "frame 3 is 0 bytes, expected 32 for 2 x 4");
}

TEST(EncodeStill, RefusesAWrongLengthAndFramesTheChunks) {
  EXPECT_THROW(encode_still(std::vector<std::uint8_t>(15), 2, 2, 2835), inkweave::ValueError);
  const auto png = encode_still(std::vector<std::uint8_t>(16, 255), 2, 2, 2835);
  EXPECT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), png.begin()));
  // IEND closes the file with its fixed CRC.
  const std::vector<std::uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_TRUE(std::equal(iend.begin(), iend.end(), png.end() - 12));
}

namespace {

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Every chunk from pos on, checking each length and CRC.
std::vector<Chunk> read_chunks(const std::vector<std::uint8_t>& file, std::size_t pos) {
  std::vector<Chunk> out;
  auto u32 = [&](std::size_t at) {
    return (std::uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
  };
  while (pos < file.size()) {
    EXPECT_LE(pos + 12, file.size());
    if (pos + 12 > file.size()) break;
    const std::uint32_t len = u32(pos);
    EXPECT_LE(pos + 12 + len, file.size());
    if (pos + 12 + len > file.size()) break;
    const uLong crc = crc32_z(0L, file.data() + pos + 4, 4 + len);
    EXPECT_EQ(u32(pos + 8 + len), static_cast<std::uint32_t>(crc));
    out.push_back({std::string(file.begin() + pos + 4, file.begin() + pos + 8),
                   std::vector<std::uint8_t>(file.begin() + pos + 8, file.begin() + pos + 8 + len)});
    pos += 12 + len;
  }
  return out;
}

}  // namespace

TEST(ImageDataChunks, LongStreamsSplitAcrossConsecutiveChunks) {
  // The real limit is 2^31 - 1 bytes; a small one shows the same split.
  std::vector<std::uint8_t> z(23);
  std::iota(z.begin(), z.end(), 1);
  const struct {
    std::size_t max_data;
    std::vector<std::size_t> idat_lengths, fdat_lengths;  // fdAT lengths include the sequence number
  } cases[] = {
      {100, {23}, {27}},
      {23, {23}, {23, 8}},
      {10, {10, 10, 3}, {10, 10, 10, 9}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out;
    write_idat(out, z, c.max_data);
    auto chunks = read_chunks(out, 0);
    std::vector<std::uint8_t> joined;
    std::vector<std::size_t> lengths;
    for (const auto& ch : chunks) {
      EXPECT_EQ(ch.type, "IDAT");
      lengths.push_back(ch.data.size());
      joined.insert(joined.end(), ch.data.begin(), ch.data.end());
    }
    EXPECT_EQ(lengths, c.idat_lengths) << c.max_data;
    EXPECT_EQ(joined, z);

    out.clear();
    EXPECT_EQ(write_fdat(out, 7, z, c.max_data), 7 + c.fdat_lengths.size()) << c.max_data;
    chunks = read_chunks(out, 0);
    joined.clear();
    lengths.clear();
    std::uint32_t seq = 7;
    for (const auto& ch : chunks) {
      EXPECT_EQ(ch.type, "fdAT");
      lengths.push_back(ch.data.size());
      EXPECT_EQ(ch.data[0] << 24 | ch.data[1] << 16 | ch.data[2] << 8 | ch.data[3], static_cast<int>(seq++));
      joined.insert(joined.end(), ch.data.begin() + 4, ch.data.end());
    }
    EXPECT_EQ(lengths, c.fdat_lengths) << c.max_data;
    EXPECT_EQ(joined, z);
  }
  // An empty stream still makes one chunk.
  std::vector<std::uint8_t> out;
  write_idat(out, {}, 10);
  EXPECT_EQ(out.size(), 12u);
}
