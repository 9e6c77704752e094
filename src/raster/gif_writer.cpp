// GIF stream writing and LZW compression.
//
// The LZW coder keeps its string table in an open-addressing hash of
// (prefix code, next index) pairs. Code widths follow the decoder's view of
// the table: a decoder adds its entry one code later than the coder, so the
// coder widens only once its next free code exceeds the current width's
// range, and before the end code it counts the entry the decoder adds on
// reading the last data code. When all 4096 codes are taken, a clear code
// starts a fresh table. Bits are packed least significant first and cut into
// sub-blocks of at most 255 bytes.
#include "raster/gif_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>

#include "base/error.h"

namespace inkweave::raster::gif {
namespace {

constexpr int kMaxCodeBits = 12;
constexpr std::uint32_t kMaxCodes = 1u << kMaxCodeBits;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

class BitPacker {
 public:
  explicit BitPacker(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint32_t code, int width) {
    acc_ |= code << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void flush() {
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
};

// (prefix code << 8 | index) -> code, for the strings in the current table.
class StringTable {
 public:
  void clear() { keys_.fill(kEmpty); }
  // The slot of key: holding it, or empty where it would go.
  std::size_t find(std::uint32_t key) const {
    std::size_t s = (key * 2654435761u) >> (32 - kBits);
    while (keys_[s] != kEmpty && keys_[s] != key) s = (s + 1) & (kSlots - 1);
    return s;
  }
  bool holds(std::size_t slot) const { return keys_[slot] != kEmpty; }
  std::uint16_t code(std::size_t slot) const { return codes_[slot]; }
  void insert(std::size_t slot, std::uint32_t key, std::uint16_t code) {
    keys_[slot] = key;
    codes_[slot] = code;
  }

 private:
  // Twice the largest number of strings, so probes stay short.
  static constexpr int kBits = 13;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  std::array<std::uint32_t, kSlots> keys_;
  std::array<std::uint16_t, kSlots> codes_;
};

}  // namespace

int min_code_size(std::span<const std::uint8_t> indices) {
  std::uint8_t top = 0;
  for (std::uint8_t v : indices) top = std::max(top, v);
  return std::max(2, static_cast<int>(std::bit_width(top)));
}

std::vector<std::uint8_t> lzw_encode(std::span<const std::uint8_t> indices, int min_code_size) {
  IW_CHECK(min_code_size >= 2 && min_code_size <= 8, "LZW minimum code size out of range");
  const std::uint32_t clear = 1u << min_code_size, end = clear + 1;
  std::vector<std::uint8_t> out;
  out.reserve(indices.size() / 4 + 16);
  BitPacker bits(out);
  auto table = std::make_unique<StringTable>();
  table->clear();
  int width = min_code_size + 1;
  std::uint32_t next = end + 1;
  bits.put(clear, width);
  if (!indices.empty()) {
    std::uint32_t prefix = indices[0];
    IW_CHECK(prefix < clear, "palette index exceeds the LZW code size");
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const std::uint32_t c = indices[i];
      IW_CHECK(c < clear, "palette index exceeds the LZW code size");
      const std::uint32_t key = (prefix << 8) | c;
      const std::size_t slot = table->find(key);
      if (table->holds(slot)) {
        prefix = table->code(slot);
        continue;
      }
      bits.put(prefix, width);
      if (next < kMaxCodes) {
        table->insert(slot, key, static_cast<std::uint16_t>(next++));
        if (next > (1u << width) && width < kMaxCodeBits) ++width;
      } else {
        bits.put(clear, width);
        table->clear();
        width = min_code_size + 1;
        next = end + 1;
      }
      prefix = c;
    }
    bits.put(prefix, width);
    // The decoder adds an entry on reading that last code; the end code is
    // read at the width that entry leads to.
    if (next < kMaxCodes && next + 1 > (1u << width) && width < kMaxCodeBits) ++width;
  }
  bits.put(end, width);
  bits.flush();
  return out;
}

void write_header(std::vector<std::uint8_t>& out, std::uint16_t width, std::uint16_t height, bool infinite) {
  static constexpr std::uint8_t kMagic[6] = {'G', 'I', 'F', '8', '9', 'a'};
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  put_u16(out, width);
  put_u16(out, height);
  // A global table of two black entries (size code 0): every frame brings
  // its own, but some readers want a global one to exist.
  out.insert(out.end(), {0x80, 0, 0});
  out.insert(out.end(), 6, 0);
  if (infinite) {
    static constexpr std::uint8_t kLoop[19] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                               'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
    out.insert(out.end(), std::begin(kLoop), std::end(kLoop));
  }
}

void write_frame(std::vector<std::uint8_t>& out, const IndexedImage& frame, std::uint16_t width, std::uint16_t height,
                 std::uint16_t delay_cs) {
  const std::size_t n = frame.palette.size();
  IW_CHECK(n >= 1 && n <= 256, "a GIF palette holds 1 to 256 colours");
  IW_CHECK(frame.indices.size() == std::size_t{width} * height, "index count does not match the frame size");
  // Graphic control: disposal 1 (leave in place), no user input, no transparency.
  out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});
  put_u16(out, delay_cs);
  out.insert(out.end(), {0x00, 0x00});
  // Image descriptor with a local table of 2^(size code + 1) entries.
  const int size_code = static_cast<int>(std::bit_width(std::max<std::size_t>(n, 2) - 1)) - 1;
  out.push_back(0x2C);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, width);
  put_u16(out, height);
  out.push_back(static_cast<std::uint8_t>(0x80 | size_code));
  for (const auto& c : frame.palette) out.insert(out.end(), c.begin(), c.end());
  out.insert(out.end(), ((std::size_t{1} << (size_code + 1)) - n) * 3, 0);
  const int code_size = min_code_size(frame.indices);
  out.push_back(static_cast<std::uint8_t>(code_size));
  const std::vector<std::uint8_t> data = lzw_encode(frame.indices, code_size);
  out.reserve(out.size() + data.size() + data.size() / 255 + 2);
  for (std::size_t off = 0; off < data.size(); off += 255) {
    const std::size_t len = std::min<std::size_t>(255, data.size() - off);
    out.push_back(static_cast<std::uint8_t>(len));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(off),
               data.begin() + static_cast<std::ptrdiff_t>(off + len));
  }
  out.push_back(0x00);
}

void write_trailer(std::vector<std::uint8_t>& out) { out.push_back(0x3B); }

}  // namespace inkweave::raster::gif
