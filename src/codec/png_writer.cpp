// PNG encoding. The filtered image (a filter byte and the filtered bytes per
// row) is cut into fixed 256 KiB slices and each slice is deflated with its own
// raw stream: every slice but the last ends with a sync flush, so the pieces
// concatenate into one valid DEFLATE stream, and the per-slice Adler-32 values
// combine into the zlib trailer. A row's filter looks only at the row and the
// unfiltered row above, so filtering runs in two steps: the filter of every
// row is chosen once (rows in parallel, and pieces of a very wide row in
// parallel), then each slice applies the chosen filters to just its own bytes
// and compresses them. A row is thus measured once however many slices it
// spans; a slice that measured whole rows made wide images quadratic. Slicing
// depends only on the data size, never on the thread count, so the bytes are
// reproducible. The per-byte filter loops, scalar rule and vector form, are in
// png_filter_simd.cpp.
#include "codec/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <libdeflate.h>
#include <zlib.h>

#include "base/error.h"
#include "base/pool.h"
#include "codec/deflate_blocks.h"
#include "codec/png_internal.h"

namespace inkweave::codec::png {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

std::optional<std::string> check_frame_length(std::uint64_t actual, std::uint64_t row_bytes, std::uint32_t width,
                                              std::uint32_t height, std::optional<std::size_t> frame) {
  const std::uint64_t expected = row_bytes * height;
  if (actual == expected) return std::nullopt;
  const std::string tail =
      " bytes, expected " + std::to_string(expected) + " for " + std::to_string(width) + " x " + std::to_string(height);
  if (frame) return "frame " + std::to_string(*frame) + " is " + std::to_string(actual) + tail;
  return "pixel buffer is " + std::to_string(actual) + tail;
}

namespace {

// One chunk whose data is head followed by body; the CRC runs over type and data.
void append_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> head,
                  std::span<const std::uint8_t> body) {
  IW_CHECK(type.size() == 4, "PNG chunk type must be 4 bytes");
  IW_CHECK(head.size() <= kMaxChunkData && body.size() <= kMaxChunkData - head.size(), "PNG chunk too large");
  put_u32(out, static_cast<std::uint32_t>(head.size() + body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), body.begin(), body.end());
  // The zlib/PNG CRC-32, with carry-less multiplication where the CPU has it.
  put_u32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

}  // namespace

void write_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  append_chunk(out, type, {}, data);
}

void write_idat(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> zlib_data, std::size_t max_data) {
  IW_CHECK(max_data >= 1 && max_data <= kMaxChunkData, "IDAT chunk size out of range");
  std::size_t off = 0;
  do {
    const std::size_t len = std::min(max_data, zlib_data.size() - off);
    append_chunk(out, "IDAT", {}, zlib_data.subspan(off, len));
    off += len;
  } while (off < zlib_data.size());
}

std::uint32_t write_fdat(std::vector<std::uint8_t>& out, std::uint32_t first_sequence,
                         std::span<const std::uint8_t> zlib_data, std::size_t max_data) {
  IW_CHECK(max_data >= 5 && max_data <= kMaxChunkData, "fdAT chunk size out of range");
  std::uint32_t seq = first_sequence;
  std::size_t off = 0;
  do {
    const std::size_t len = std::min(max_data - 4, zlib_data.size() - off);
    const std::uint8_t head[4] = {static_cast<std::uint8_t>(seq >> 24), static_cast<std::uint8_t>(seq >> 16),
                                  static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq)};
    append_chunk(out, "fdAT", head, zlib_data.subspan(off, len));
    IW_CHECK(seq != 0xFFFFFFFFu, "APNG sequence numbers exhausted");
    ++seq;
    off += len;
  } while (off < zlib_data.size());
  return seq;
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

namespace {

// The row above the first row: all zeros, as long as the widest row asked for.
const std::uint8_t* zero_row(std::size_t n) {
  static thread_local std::vector<std::uint8_t> zeros;
  if (zeros.size() < n) zeros.assign(n, 0);
  return zeros.data();
}

}  // namespace

namespace {

std::uint8_t cheapest_filter(const std::uint64_t cost[5]) {
  std::uint8_t best = 0;
  for (std::uint8_t t = 1; t < 5; ++t)
    if (cost[t] < cost[best]) best = t;  // strict: on a tie the lower filter number stays
  return best;
}

}  // namespace

std::uint8_t choose_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t n) {
  if (!above) above = zero_row(n);
  // A row equal to the one above (plot margins, flat fills): Up and Paeth
  // cost 0, and None, Sub and Average cost 0 only for an all-zero row, so
  // the choice is known without measuring.
  if (n > 0 && std::memcmp(row, above, n) == 0) return row[0] == 0 && std::memcmp(row, row + 1, n - 1) == 0 ? 0 : 2;
  std::uint64_t cost[5] = {0, 0, 0, 0, 0};
  detail::add_filter_costs(row, above, 0, n, cost);
  return cheapest_filter(cost);
}

void apply_filter(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t n,
                  std::size_t begin, std::size_t end, std::uint8_t* out) {
  if (!above) above = zero_row(n);
  detail::apply_filter(type, row, above, begin, end, out - begin);  // indexed by the byte's place in the row
}

std::uint8_t filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::uint8_t* out) {
  const std::uint8_t type = choose_filter(row, above, n);
  apply_filter(type, row, above, n, 0, n, out);
  return type;
}

namespace {

// One compressor per thread and level, reused: its hash tables and buffers
// stay allocated between slices and encodes.
struct Compressor {
  libdeflate_compressor* c;
  explicit Compressor(int level) : c(libdeflate_alloc_compressor(level)) {
    if (!c) throw std::bad_alloc();
  }
  ~Compressor() { libdeflate_free_compressor(c); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

using Slice = CompressedSlice;

// Compresses one slice. The compressor writes a complete raw stream; every
// slice but the last is turned into a sync-flushed piece, so that the pieces
// concatenate into one stream.
void compress_slice(const std::uint8_t* data, std::size_t len, bool last, Slice& out, int level = 6) {
  static thread_local std::unique_ptr<Compressor> compressors[10];
  if (!compressors[level]) compressors[level] = std::make_unique<Compressor>(level);
  libdeflate_compressor* c = compressors[level]->c;
  // Compressed into a buffer of the worst-case size, kept as long as needed.
  static thread_local std::vector<std::uint8_t> scratch;
  const std::size_t bound = libdeflate_deflate_compress_bound(c, len);
  scratch.resize(bound);
  const std::size_t n = libdeflate_deflate_compress(c, data, len, scratch.data(), bound);
  IW_CHECK(n != 0, "deflate failed");
  scratch.resize(n);
  if (!last) deflate::end_with_sync_flush(scratch);
  out.bytes.assign(scratch.begin(), scratch.end());
  out.adler = libdeflate_adler32(1, data, len);
}

// Joins compressed slices into a zlib stream: header, slices, combined Adler-32.
std::vector<std::uint8_t> assemble(const std::vector<Slice>& slices, std::size_t total) {
  uLong adler = slices[0].adler;
  for (std::size_t i = 1; i < slices.size(); ++i) {
    const std::size_t len = std::min(kSliceBytes, total - i * kSliceBytes);
    adler = adler32_combine(adler, slices[i].adler, static_cast<z_off_t>(len));
  }
  std::size_t size = 6;
  for (const auto& c : slices) size += c.bytes.size();
  std::vector<std::uint8_t> out;
  out.reserve(size);
  out.push_back(0x78);
  out.push_back(0x9C);
  for (const auto& c : slices) out.insert(out.end(), c.bytes.begin(), c.bytes.end());
  put_u32(out, static_cast<std::uint32_t>(adler));
  return out;
}

std::size_t slice_count(std::size_t total) { return std::max<std::size_t>(1, (total + kSliceBytes - 1) / kSliceBytes); }

}  // namespace

std::vector<std::uint8_t> zlib_stream(std::span<const std::uint8_t> data, int level) {
  IW_CHECK(level >= 1 && level <= 9, "zlib level out of range");
  std::vector<Slice> slices(slice_count(data.size()));
  pool::parallel_for(slices.size(), [&](std::size_t i) {
    const std::size_t off = std::min(i * kSliceBytes, data.size());
    const std::size_t len = std::min(kSliceBytes, data.size() - off);
    compress_slice(data.data() + off, len, i + 1 == slices.size(), slices[i], level);
  });
  return assemble(slices, data.size());
}

ImageSlices::ImageSlices(std::span<const std::uint8_t> pixels, std::size_t row_bytes, std::size_t rows)
    : pixels_(pixels), row_bytes_(row_bytes), rows_(rows), total_((row_bytes + 1) * rows), types_(rows) {
  IW_CHECK(pixels.size() == row_bytes * rows, "pixel buffer does not match the row layout");
  slices_.resize(slice_count(total_));
}

std::pair<std::size_t, std::size_t> ImageSlices::rows_covered(std::size_t i) const {
  const std::size_t stride = row_bytes_ + 1;
  const std::size_t off = std::min(i * kSliceBytes, total_);
  const std::size_t len = std::min(kSliceBytes, total_ - off);
  const std::size_t r0 = off / stride;
  return {r0, len ? (off + len - 1) / stride + 1 : r0};
}

void ImageSlices::choose_filters(std::size_t first, std::size_t last) {
  last = std::min(last, rows_);
  // Our own zero row: the thread-local one may be regrown by another encode's
  // task that this thread picks up while waiting for the pieces below.
  std::vector<std::uint8_t> zeros(first == 0 && first < last ? row_bytes_ : 0);
  auto above = [&](std::size_t r) { return r > 0 ? pixels_.data() + (r - 1) * row_bytes_ : zeros.data(); };
  if (row_bytes_ < kSliceBytes) {
    for (std::size_t r = first; r < last; ++r)
      types_[r] = choose_filter(pixels_.data() + r * row_bytes_, above(r), row_bytes_);
    return;
  }
  // Wide rows: their costs are summed from pieces measured in parallel. The
  // sums are exact integers, so the choice does not depend on the split.
  const std::size_t pieces = (row_bytes_ + kSliceBytes - 1) / kSliceBytes;
  std::vector<std::array<std::uint64_t, 5>> costs((last - first) * pieces);
  pool::parallel_for(costs.size(), [&](std::size_t k) {
    const std::size_t r = first + k / pieces, b = k % pieces * kSliceBytes;
    costs[k].fill(0);
    detail::add_filter_costs(pixels_.data() + r * row_bytes_, above(r), b, std::min(b + kSliceBytes, row_bytes_),
                             costs[k].data());
  });
  for (std::size_t r = first; r < last; ++r) {
    std::uint64_t cost[5] = {0, 0, 0, 0, 0};
    for (std::size_t p = 0; p < pieces; ++p)
      for (int t = 0; t < 5; ++t) cost[t] += costs[(r - first) * pieces + p][t];
    types_[r] = cheapest_filter(cost);
  }
}

void ImageSlices::compress(std::size_t i) {
  // The slice filters just its own bytes, with the filters already chosen for
  // their rows, and compresses them while they are in cache; the whole
  // filtered image is never held at once.
  static thread_local std::vector<std::uint8_t> filtered;
  const std::size_t stride = row_bytes_ + 1;
  const std::size_t off = std::min(i * kSliceBytes, total_);
  const std::size_t len = std::min(kSliceBytes, total_ - off);
  const auto [r0, r1] = rows_covered(i);
  filtered.resize(len);
  for (std::size_t r = r0; r < r1; ++r) {
    const std::size_t slot = r * stride;
    std::size_t lo = std::max(off, slot);
    const std::size_t hi = std::min(off + len, slot + stride);
    std::uint8_t* dst = filtered.data() + (lo - off);
    if (lo == slot) {
      *dst++ = types_[r];
      ++lo;
    }
    if (hi > lo) {
      const std::uint8_t* row = pixels_.data() + r * row_bytes_;
      apply_filter(types_[r], row, r > 0 ? row - row_bytes_ : nullptr, row_bytes_, lo - slot - 1, hi - slot - 1, dst);
    }
  }
  compress_slice(filtered.data(), len, i + 1 == slices_.size(), slices_[i]);
}

std::vector<std::uint8_t> ImageSlices::zlib_stream() const { return assemble(slices_, total_); }

std::vector<std::uint8_t> zlib_image_data(std::span<const std::uint8_t> pixels, std::size_t row_bytes,
                                          std::size_t rows) {
  ImageSlices slices(pixels, row_bytes, rows);
  // Rows in groups of about one slice's bytes, so narrow rows do not make a
  // task each.
  const std::size_t group = std::max<std::size_t>(1, kSliceBytes / std::max<std::size_t>(row_bytes, 1));
  pool::parallel_for((rows + group - 1) / group,
                     [&](std::size_t g) { slices.choose_filters(g * group, (g + 1) * group); });
  pool::parallel_for(slices.count(), [&](std::size_t i) { slices.compress(i); });
  return slices.zlib_stream();
}

std::vector<std::uint8_t> still_png(std::span<const std::uint8_t> zlib_data, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t pixels_per_metre) {
  std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
  const std::size_t idat_chunks = std::max<std::size_t>(1, (zlib_data.size() + kMaxChunkData - 1) / kMaxChunkData);
  out.reserve(zlib_data.size() + 12 * idat_chunks + 8 + 25 + 21 + 12);
  write_ihdr(out, width, height);
  write_phys(out, pixels_per_metre);
  write_idat(out, zlib_data);
  write_chunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> encode_still(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t pixels_per_metre) {
  const std::uint64_t row_bytes = std::uint64_t{width} * 4;
  if (auto err = check_frame_length(rgba.size(), row_bytes, width, height)) throw ValueError(*err);
  return still_png(zlib_image_data(rgba, row_bytes, height), width, height, pixels_per_metre);
}

std::vector<std::uint8_t> encode_embedded(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height) {
  if (width == 0 || height == 0 || rgba.size() / 4 != std::uint64_t{width} * height || rgba.size() % 4)
    throw ValueError("png data");
  const std::vector<std::uint8_t> z = zlib_image_data(rgba, std::size_t{width} * 4, height);
  std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
  write_ihdr(out, width, height);
  write_idat(out, z);
  write_chunk(out, "IEND", {});
  return out;
}

}  // namespace inkweave::codec::png
