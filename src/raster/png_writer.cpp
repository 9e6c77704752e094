// PNG encoding. Rows are filtered independently (each filter looks only at its
// own row and the unfiltered row above), so rows go to the pool in parallel.
// Compression cuts the filtered image into fixed 256 KiB slices and deflates
// each with its own raw stream: every slice but the last ends with a sync flush,
// so the pieces concatenate into one valid DEFLATE stream, and the per-slice
// Adler-32 values combine into the zlib trailer. Slicing depends only on the
// data size, never on the thread count, so the bytes are reproducible.
#include "raster/png_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "base/error.h"
#include "base/pool.h"

namespace inkweave::raster::png {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Sum of |byte as signed 8-bit|: 0..127 count as is, 128..255 as 256 - b.
inline std::uint64_t cost_of(const std::uint8_t* p, std::size_t n) {
  std::uint64_t s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned b = p[i];
    s += b < 128 ? b : 256 - b;
  }
  return s;
}

constexpr std::size_t kBpp = 4;

}  // namespace

std::optional<std::string> check_frame_length(std::uint64_t actual, std::uint64_t row_bytes, std::uint32_t width,
                                              std::uint32_t height, std::optional<std::size_t> frame) {
  const std::uint64_t expected = row_bytes * height;
  if (actual == expected) return std::nullopt;
  const std::string tail = " bytes, expected " + std::to_string(expected) + " for " + std::to_string(width) + " x " +
                           std::to_string(height);
  if (frame) return "frame " + std::to_string(*frame) + " is " + std::to_string(actual) + tail;
  return "pixel buffer is " + std::to_string(actual) + tail;
}

void write_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  IW_CHECK(type.size() == 4, "PNG chunk type must be 4 bytes");
  IW_CHECK(data.size() <= 0x7FFFFFFFu, "PNG chunk too large");
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // zlib's crc32 is the PNG CRC (and uses carry-less multiply where it can).
  uLong crc = crc32_z(0L, out.data() + start, out.size() - start);
  put_u32(out, static_cast<std::uint32_t>(crc));
}

void write_ihdr(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> d;
  put_u32(d, width);
  put_u32(d, height);
  d.insert(d.end(), {8, 6, 0, 0, 0});
  write_chunk(out, "IHDR", d);
}

void write_phys(std::vector<std::uint8_t>& out, std::uint32_t pixels_per_metre) {
  std::vector<std::uint8_t> d;
  put_u32(d, pixels_per_metre);
  put_u32(d, pixels_per_metre);
  d.push_back(1);
  write_chunk(out, "pHYs", d);
}

std::uint8_t filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::uint8_t* out) {
  // Candidates are built one at a time into a scratch row; the best is kept in out.
  static thread_local std::vector<std::uint8_t> scratch;
  scratch.resize(n);
  std::uint8_t* cand = scratch.data();
  auto up = [&](std::size_t i) -> int { return above ? above[i] : 0; };
  auto left = [&](std::size_t i) -> int { return i >= kBpp ? row[i - kBpp] : 0; };
  auto upleft = [&](std::size_t i) -> int { return (above && i >= kBpp) ? above[i - kBpp] : 0; };

  std::memcpy(out, row, n);
  std::uint64_t best = cost_of(out, n);
  std::uint8_t best_type = 0;
  for (std::uint8_t type = 1; type <= 4; ++type) {
    switch (type) {
      case 1:
        for (std::size_t i = 0; i < n; ++i) cand[i] = static_cast<std::uint8_t>(row[i] - left(i));
        break;
      case 2:
        for (std::size_t i = 0; i < n; ++i) cand[i] = static_cast<std::uint8_t>(row[i] - up(i));
        break;
      case 3:
        for (std::size_t i = 0; i < n; ++i) cand[i] = static_cast<std::uint8_t>(row[i] - ((left(i) + up(i)) >> 1));
        break;
      default:
        for (std::size_t i = 0; i < n; ++i) cand[i] = static_cast<std::uint8_t>(row[i] - paeth(left(i), up(i), upleft(i)));
        break;
    }
    const std::uint64_t c = cost_of(cand, n);
    if (c < best) {  // strict: on a tie the lower filter number stays
      best = c;
      best_type = type;
      std::memcpy(out, cand, n);
    }
  }
  return best_type;
}

std::vector<std::uint8_t> filter_image(std::span<const std::uint8_t> pixels, std::size_t row_bytes,
                                       std::size_t rows) {
  IW_CHECK(pixels.size() == row_bytes * rows, "pixel buffer does not match the row layout");
  std::vector<std::uint8_t> out((row_bytes + 1) * rows);
  // Rows in blocks so that each task is large enough to outweigh scheduling.
  const std::size_t rows_per_task = std::max<std::size_t>(1, (1u << 16) / std::max<std::size_t>(row_bytes, 1));
  const std::size_t tasks = (rows + rows_per_task - 1) / rows_per_task;
  pool::parallel_for(tasks, [&](std::size_t t) {
    const std::size_t r0 = t * rows_per_task, r1 = std::min(rows, r0 + rows_per_task);
    for (std::size_t r = r0; r < r1; ++r) {
      const std::uint8_t* row = pixels.data() + r * row_bytes;
      const std::uint8_t* above = r > 0 ? row - row_bytes : nullptr;
      std::uint8_t* slot = out.data() + r * (row_bytes + 1);
      slot[0] = filter_row(row, above, row_bytes, slot + 1);
    }
  });
  return out;
}

std::vector<std::uint8_t> zlib_stream(std::span<const std::uint8_t> data) {
  const std::size_t n_slices = std::max<std::size_t>(1, (data.size() + kSliceBytes - 1) / kSliceBytes);
  std::vector<std::vector<std::uint8_t>> compressed(n_slices);
  std::vector<uLong> adlers(n_slices);
  pool::parallel_for(n_slices, [&](std::size_t i) {
    const std::size_t off = i * kSliceBytes;
    const std::size_t len = std::min(kSliceBytes, data.size() - std::min(off, data.size()));
    const bool last = i + 1 == n_slices;
    z_stream zs{};
    // Raw deflate (negative window bits): the zlib header and trailer are ours.
    IW_CHECK(deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2 failed");
    std::vector<std::uint8_t>& out = compressed[i];
    out.resize(deflateBound(&zs, len) + 16);
    zs.next_in = const_cast<Bytef*>(data.data() + off);
    zs.avail_in = static_cast<uInt>(len);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_in == 0);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    IW_CHECK(ok, "deflate failed");
    adlers[i] = adler32_z(adler32_z(0L, nullptr, 0), data.data() + off, len);
  });
  uLong adler = adlers[0];
  for (std::size_t i = 1; i < n_slices; ++i) {
    const std::size_t len = std::min(kSliceBytes, data.size() - i * kSliceBytes);
    adler = adler32_combine(adler, adlers[i], static_cast<z_off_t>(len));
  }
  std::size_t total = 6;
  for (const auto& c : compressed) total += c.size();
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.push_back(0x78);
  out.push_back(0x9C);
  for (const auto& c : compressed) out.insert(out.end(), c.begin(), c.end());
  put_u32(out, static_cast<std::uint32_t>(adler));
  return out;
}

std::vector<std::uint8_t> zlib_image_data(std::span<const std::uint8_t> pixels, std::size_t row_bytes,
                                          std::size_t rows) {
  const std::vector<std::uint8_t> filtered = filter_image(pixels, row_bytes, rows);
  return zlib_stream(filtered);
}

std::vector<std::uint8_t> encode_still(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t pixels_per_metre) {
  const std::uint64_t row_bytes = std::uint64_t{width} * 4;
  if (auto err = check_frame_length(rgba.size(), row_bytes, width, height)) throw ValueError(*err);
  const std::vector<std::uint8_t> idat = zlib_image_data(rgba, row_bytes, height);
  std::vector<std::uint8_t> out;
  out.reserve(idat.size() + 8 + 25 + 21 + 12 + 12);
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  write_ihdr(out, width, height);
  write_phys(out, pixels_per_metre);
  write_chunk(out, "IDAT", idat);
  write_chunk(out, "IEND", {});
  return out;
}

}  // namespace inkweave::raster::png
