// A DEFLATE block walker: it reads block headers and Huffman code
// descriptions and decodes every symbol to find where each block ends, but
// copies nothing, so it costs a fraction of an inflate. Symbols are decoded
// through a table indexed by the next bits of the stream (a primary table
// and, for long codes, subtables). An entry also counts the extra bits that
// follow its symbol, so a literal, or a length with its distance, takes one
// 64-bit load of the stream.
#include "raster/deflate_blocks.h"

#include <array>
#include <bit>
#include <cstring>

#include "base/error.h"

namespace inkweave::raster::deflate {
namespace {

constexpr int kMaxCodeBits = 15;

// Entry layout: bits 0-7 the bits to consume from the start of the code (its
// length plus the extra bits after it); bits 8-11 the kind; bits 16-31 the
// symbol or, for a link, the offset of the subtable.
enum Kind : std::uint32_t { kInvalid = 0, kLiteral, kLength, kEnd, kDistance, kLink };

constexpr std::uint32_t entry(std::uint32_t bits, Kind kind, std::uint32_t value) {
  return bits | kind << 8 | value << 16;
}
constexpr std::uint32_t bits_of(std::uint32_t e) { return e & 0xFF; }
constexpr Kind kind_of(std::uint32_t e) { return static_cast<Kind>(e >> 8 & 0xF); }
constexpr std::uint32_t value_of(std::uint32_t e) { return e >> 16; }

struct Meaning {
  Kind kind;
  std::uint32_t extra_bits;
};

Meaning literal_length_meaning(std::uint32_t s) {
  if (s < 256) return {kLiteral, 0};
  if (s == 256) return {kEnd, 0};
  if (s < 265) return {kLength, 0};
  if (s < 285) return {kLength, (s - 261) / 4};
  if (s == 285) return {kLength, 0};
  return {kInvalid, 0};  // 286 and 287 take part in the fixed code but never occur
}

Meaning distance_meaning(std::uint32_t s) {
  if (s < 4) return {kDistance, 0};
  if (s < 30) return {kDistance, s / 2 - 1};
  return {kInvalid, 0};
}

Meaning code_length_meaning(std::uint32_t) { return {kLiteral, 0}; }

class Table {
 public:
  // A canonical Huffman code from the code length of each symbol (0: unused).
  // An incomplete code leaves invalid entries; an oversubscribed one fails.
  void build(const std::uint8_t* lengths, std::size_t n, int primary_bits, Meaning (*meaning)(std::uint32_t)) {
    primary_bits_ = primary_bits;
    sub_bits_ = kMaxCodeBits - primary_bits;
    std::array<std::uint32_t, kMaxCodeBits + 1> count{};
    for (std::size_t s = 0; s < n; ++s) {
      IW_CHECK(lengths[s] <= kMaxCodeBits, "deflate code length out of range");
      ++count[lengths[s]];
    }
    count[0] = 0;
    std::int64_t left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = 2 * left - count[len];
      IW_CHECK(left >= 0, "deflate Huffman code is oversubscribed");
    }
    std::array<std::uint32_t, kMaxCodeBits + 1> next{};
    for (int len = 1; len <= kMaxCodeBits; ++len) next[len] = (next[len - 1] + count[len - 1]) << 1;

    const std::uint32_t primary_size = 1u << primary_bits;
    entries_.assign(primary_size, 0);
    for (std::uint32_t s = 0; s < n; ++s) {
      const int len = lengths[s];
      if (len == 0) continue;
      // Codes are packed starting from their most significant bit, and the
      // stream is read from each byte's least significant bit: index by the
      // reversed code.
      const std::uint32_t rev = reverse(next[len]++, len);
      const Meaning m = meaning(s);
      const std::uint32_t e = entry(len + m.extra_bits, m.kind, s);
      if (len <= primary_bits) {
        for (std::uint32_t i = rev; i < primary_size; i += 1u << len) entries_[i] = e;
        continue;
      }
      std::uint32_t& link = entries_[rev & (primary_size - 1)];
      if (kind_of(link) != kLink) {
        const std::size_t offset = entries_.size();
        IW_CHECK(offset <= 0xFFFF, "deflate decoding table too large");
        link = entry(primary_bits, kLink, static_cast<std::uint32_t>(offset));
        entries_.resize(offset + (std::size_t{1} << sub_bits_), 0);  // link is not used after this
      }
      const std::uint32_t offset = value_of(entries_[rev & (primary_size - 1)]);
      for (std::uint32_t i = rev >> primary_bits; i < (1u << sub_bits_); i += 1u << (len - primary_bits))
        entries_[offset + i] = e;
    }
  }

  // The entry for the code at the start of bits (at least 15 valid bits).
  std::uint32_t lookup(std::uint64_t bits) const {
    std::uint32_t e = entries_[bits & ((1u << primary_bits_) - 1)];
    if (kind_of(e) == kLink) e = entries_[value_of(e) + ((bits >> primary_bits_) & ((1u << sub_bits_) - 1))];
    return e;
  }

 private:
  static std::uint32_t reverse(std::uint32_t code, int len) {
    std::uint32_t r = 0;
    for (int i = 0; i < len; ++i) r |= ((code >> i) & 1) << (len - 1 - i);
    return r;
  }

  int primary_bits_ = 0, sub_bits_ = 0;
  std::vector<std::uint32_t> entries_;
};

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> s) : data_(s.data()), size_(s.size()), limit_(s.size() * 8) {}

  // The stream from the current position on, at least 57 bits of it; bits
  // past the end read as zero (check() refuses a position that used them).
  std::uint64_t peek() const {
    const std::size_t byte = pos_ >> 3;
    std::uint64_t v = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&v, data_ + byte, 8);
      if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    } else {
      for (std::size_t i = 0; byte + i < size_; ++i) v |= std::uint64_t{data_[byte + i]} << (8 * i);
    }
    return v >> (pos_ & 7);
  }

  void skip(std::uint64_t n) { pos_ += n; }
  void check() const { IW_CHECK(pos_ <= limit_, "deflate stream ends inside a block"); }

  std::uint32_t take(int n) {
    const auto v = static_cast<std::uint32_t>(peek() & ((std::uint64_t{1} << n) - 1));
    pos_ += n;
    check();
    return v;
  }

  void align() { pos_ = (pos_ + 7) & ~std::uint64_t{7}; }
  std::uint64_t pos() const { return pos_; }
  std::uint64_t limit() const { return limit_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t limit_, pos_ = 0;
};

const Table& fixed_literal_lengths() {
  static const Table t = [] {
    std::array<std::uint8_t, 288> len{};
    for (std::size_t s = 0; s < len.size(); ++s) len[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    Table table;
    table.build(len.data(), len.size(), 10, literal_length_meaning);
    return table;
  }();
  return t;
}

const Table& fixed_distances() {
  static const Table t = [] {
    std::array<std::uint8_t, 32> len;
    len.fill(5);
    Table table;
    table.build(len.data(), len.size(), 10, distance_meaning);
    return table;
  }();
  return t;
}

// Skips the symbols of one Huffman-coded block up to and including its
// end-of-block code.
void skip_symbols(BitReader& in, const Table& lit, const Table& dist) {
  for (;;) {
    std::uint64_t bits = in.peek();
    const std::uint32_t e = lit.lookup(bits);
    const std::uint32_t n = bits_of(e);
    switch (kind_of(e)) {
      case kLiteral:
        in.skip(n);
        break;
      case kLength: {
        // At most 15 + 5 bits for the length, 15 + 13 for the distance:
        // both fit in one peek.
        const std::uint32_t d = dist.lookup(bits >> n);
        IW_CHECK(kind_of(d) == kDistance, "invalid deflate distance code");
        in.skip(n + bits_of(d));
        break;
      }
      case kEnd:
        in.skip(n);
        in.check();
        return;
      default:
        IW_CHECK(false, "invalid deflate literal/length code");
    }
    in.check();
  }
}

// Reads the code descriptions of a dynamic block into lit and dist.
void read_dynamic_codes(BitReader& in, Table& lit, Table& dist, Table& lengths_code) {
  const std::uint32_t nlit = in.take(5) + 257, ndist = in.take(5) + 1, nlen = in.take(4) + 4;
  IW_CHECK(nlit <= 286 && ndist <= 30, "deflate block declares too many codes");
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::uint8_t cl[19] = {};
  for (std::uint32_t i = 0; i < nlen; ++i) cl[kOrder[i]] = static_cast<std::uint8_t>(in.take(3));
  lengths_code.build(cl, 19, 7, code_length_meaning);

  std::uint8_t len[286 + 30];
  const std::uint32_t total = nlit + ndist;
  std::uint32_t i = 0;
  while (i < total) {
    const std::uint32_t e = lengths_code.lookup(in.peek());
    IW_CHECK(kind_of(e) == kLiteral, "invalid deflate code length code");
    in.skip(bits_of(e));
    in.check();
    const std::uint32_t sym = value_of(e);
    if (sym < 16) {
      len[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    std::uint8_t value = 0;
    std::uint32_t repeat = 0;
    if (sym == 16) {
      IW_CHECK(i > 0, "deflate code lengths repeat before the first");
      value = len[i - 1];
      repeat = 3 + in.take(2);
    } else if (sym == 17) {
      repeat = 3 + in.take(3);
    } else {
      repeat = 11 + in.take(7);
    }
    IW_CHECK(repeat <= total - i, "deflate code lengths overrun their count");
    std::memset(len + i, value, repeat);
    i += repeat;
  }
  IW_CHECK(len[256] != 0, "deflate block without an end-of-block code");
  lit.build(len, nlit, 10, literal_length_meaning);
  dist.build(len + nlit, ndist, 10, distance_meaning);
}

}  // namespace

FinalBlock find_final_block(std::span<const std::uint8_t> stream) {
  BitReader in(stream);
  Table lit, dist, lengths_code;
  for (;;) {
    const std::uint64_t header = in.pos();
    const std::uint32_t h = in.take(3);
    switch (h >> 1) {
      case 0: {  // stored: aligned LEN, NLEN, then LEN bytes
        in.align();
        const std::uint32_t len = in.take(16), nlen = in.take(16);
        IW_CHECK((len ^ nlen) == 0xFFFF, "deflate stored block length mismatch");
        in.skip(std::uint64_t{len} * 8);
        in.check();
        break;
      }
      case 1:
        skip_symbols(in, fixed_literal_lengths(), fixed_distances());
        break;
      case 2:
        read_dynamic_codes(in, lit, dist, lengths_code);
        skip_symbols(in, lit, dist);
        break;
      default:
        IW_CHECK(false, "reserved deflate block type");
    }
    if (h & 1) {
      IW_CHECK(in.limit() - in.pos() < 8, "data follows the final deflate block");
      return {header, in.pos()};
    }
  }
}

void end_with_sync_flush(std::vector<std::uint8_t>& stream) {
  const FinalBlock f = find_final_block(stream);
  stream[f.header_bit >> 3] &= static_cast<std::uint8_t>(~(1u << (f.header_bit & 7)));
  // The header of an empty stored block (three zero bits) right after the
  // former final block, zero padding to the byte, then LEN 0 and NLEN FFFF.
  const std::size_t end_byte = f.end_bit >> 3;
  stream.resize((f.end_bit + 3 + 7) / 8, 0);
  stream[end_byte] &= static_cast<std::uint8_t>((1u << (f.end_bit & 7)) - 1);
  for (std::size_t i = end_byte + 1; i < stream.size(); ++i) stream[i] = 0;
  stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
}

}  // namespace inkweave::raster::deflate
