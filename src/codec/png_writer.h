// Our PNG writer: 8-bit RGBA, non-interlaced, a filter per row by the minimum
// sum of absolute differences, and 256 KiB slices compressed in parallel into one
// zlib stream. Output bytes do not depend on the number of threads.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inkweave::codec::png {

inline constexpr std::size_t kSliceBytes = 262144;
inline constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The largest data length a chunk may declare: readers refuse 2^31 and above.
inline constexpr std::size_t kMaxChunkData = 0x7FFFFFFF;

// Nothing when the length matches row_bytes x height, else the message
// ("pixel buffer is ..." or, with a frame index, "frame {i} is ...").
std::optional<std::string> check_frame_length(std::uint64_t actual, std::uint64_t row_bytes, std::uint32_t width,
                                              std::uint32_t height, std::optional<std::size_t> frame = std::nullopt);

void write_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);
void write_ihdr(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height);
void write_phys(std::vector<std::uint8_t>& out, std::uint32_t pixels_per_metre);

// A zlib stream as consecutive IDAT chunks of at most max_data bytes each;
// readers join them, so a stream of any length stays readable. One chunk when
// it fits.
void write_idat(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> zlib_data,
                std::size_t max_data = kMaxChunkData);

// A zlib stream as consecutive fdAT chunks, each opening with its own sequence
// number (first, first + 1, ...) and holding at most max_data bytes in all.
// Returns the sequence number that follows the last chunk.
std::uint32_t write_fdat(std::vector<std::uint8_t>& out, std::uint32_t first_sequence,
                         std::span<const std::uint8_t> zlib_data, std::size_t max_data = kMaxChunkData);

// The filter type (0-4) that the writer picks for row given the row above
// (nullptr for the first row), and the filtered bytes in out (row_bytes long).
std::uint8_t filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes, std::uint8_t* out);

// The two halves of filter_row: the type it picks, and bytes [begin, end) of
// the row filtered with a given type, written to out[0 .. end - begin).
std::uint8_t choose_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes);
void apply_filter(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes,
                  std::size_t begin, std::size_t end, std::uint8_t* out);

// One complete zlib stream of data: header 78 9C, slices deflated in parallel
// (sync flush between, finish last), the combined Adler-32. Level 1 to 9.
std::vector<std::uint8_t> zlib_stream(std::span<const std::uint8_t> data, int level = 6);

struct CompressedSlice {
  std::vector<std::uint8_t> bytes;
  unsigned long adler = 1;
};

// The filtered image of pixels, compressed slice by slice. Filters are chosen
// for rows as soon as those rows and the rows above them are final, and a slice
// may be compressed as soon as the filters of its rows are chosen, so an
// encoder can start on the top of a raster while the bottom is still being
// painted.
class ImageSlices {
 public:
  ImageSlices(std::span<const std::uint8_t> pixels, std::size_t row_bytes, std::size_t rows);
  std::size_t count() const { return slices_.size(); }
  // Rows [first, last) whose filtered bytes slice i holds.
  std::pair<std::size_t, std::size_t> rows_covered(std::size_t i) const;
  // Chooses the filters of rows [first, last), which reads those rows and the
  // row above the first. Disjoint ranges may run concurrently.
  void choose_filters(std::size_t first, std::size_t last);
  // Once the filters of its rows are chosen; distinct slices may be
  // compressed concurrently.
  void compress(std::size_t i);
  // The zlib stream, once every slice is compressed.
  std::vector<std::uint8_t> zlib_stream() const;

 private:
  std::span<const std::uint8_t> pixels_;
  std::size_t row_bytes_, rows_, total_;
  std::vector<std::uint8_t> types_;  // the filter of each row
  std::vector<CompressedSlice> slices_;
};

// Signature, IHDR, pHYs, zlib_data in IDAT chunks (one unless it is over the
// chunk limit), IEND.
std::vector<std::uint8_t> still_png(std::span<const std::uint8_t> zlib_data, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t pixels_per_metre);

// The filtered image of the pixels compressed as one zlib stream.
std::vector<std::uint8_t> zlib_image_data(std::span<const std::uint8_t> pixels, std::size_t row_bytes,
                                          std::size_t rows);

// Signature, IHDR, pHYs, IDAT, IEND. Throws ValueError when rgba is not
// width x height x 4 bytes.
std::vector<std::uint8_t> encode_still(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t pixels_per_metre);

// A raster embedded in a vector document: signature, IHDR, IDAT, IEND and no
// ancillary chunk (the document gives the size). Throws ValueError "png data"
// when rgba is not width x height x 4 bytes or the image has no pixels.
std::vector<std::uint8_t> encode_embedded(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height);

}  // namespace inkweave::codec::png
