// A DEFLATE block walker: it reads block headers and Huffman code
// descriptions and decodes every symbol to find where each block ends, but
// copies nothing, so it costs a fraction of an inflate. Symbols are decoded
// through a table indexed by the next bits of the stream (a primary table
// and, for long codes, subtables). An entry counts the bits to skip, extra
// bits included, and nothing else: a length with its distance is two
// lookups, and a run of short literal codes can be one. On incompressible
// data, where nearly every symbol is a literal, walking costs about a fifth
// of compressing.
#include "codec/deflate_blocks.h"

#include <array>
#include <bit>
#include <cstring>

#include "base/error.h"

namespace inkweave::codec::deflate {
namespace {

constexpr int kMaxCodeBits = 15;
// Index bits of the literal/length table's primary part: 8 KiB of entries,
// which stays in the first-level cache.
constexpr int kLiteralBits = 11;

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

  // Lets one primary entry stand for a run of literals whose codes all lie
  // within its index bits: the walker needs only how many bits they take.
  // A code of length l is replicated over every value of the index bits
  // above it, so the entry at index >> l describes the next code whenever
  // that code is no longer than the bits left.
  void merge_literals() {
    const std::uint32_t size = 1u << primary_bits_;
    std::vector<std::uint32_t> single(entries_.begin(), entries_.begin() + size);
    for (std::uint32_t i = 0; i < size; ++i) {
      const std::uint32_t e = single[i];
      if (kind_of(e) != kLiteral) continue;
      const std::uint32_t left = primary_bits_ - bits_of(e), rest = i >> bits_of(e);
      // rest < i for i > 0, so its run is already merged.
      for (const std::uint32_t next : {rest < i ? entries_[rest] : single[rest], single[rest]}) {
        if (kind_of(next) == kLiteral && bits_of(next) <= left) {
          entries_[i] = entry(bits_of(e) + bits_of(next), kLiteral, 0);
          break;
        }
      }
    }
  }

  // Looks up the code at the start of bits (at least 15 valid bits). Copied
  // into the decoding loop, so that the compiler keeps it in registers.
  struct View {
    const std::uint32_t* entries;
    unsigned primary_bits, primary_mask, sub_mask;
    std::uint32_t lookup(std::uint64_t bits) const { return resolve(primary(bits), bits); }
    // The primary entry, which is a link for a code longer than its bits.
    std::uint32_t primary(std::uint64_t bits) const { return entries[bits & primary_mask]; }
    std::uint32_t resolve(std::uint32_t e, std::uint64_t bits) const {
      if (kind_of(e) == kLink) [[unlikely]]
        e = entries[value_of(e) + ((bits >> primary_bits) & sub_mask)];
      return e;
    }
  };
  View view() const {
    return {entries_.data(), static_cast<unsigned>(primary_bits_), (1u << primary_bits_) - 1, (1u << sub_bits_) - 1};
  }
  std::uint32_t lookup(std::uint64_t bits) const { return view().lookup(bits); }

 private:
  static std::uint32_t reverse(std::uint32_t code, int len) {
    std::uint32_t r = 0;
    for (int i = 0; i < len; ++i) r |= ((code >> i) & 1) << (len - 1 - i);
    return r;
  }

  int primary_bits_ = 0, sub_bits_ = 0;
  std::vector<std::uint32_t> entries_;
};

// The stream LSB-first through a 64-bit buffer, refilled a word at a time;
// the byte index may run up to 8 bytes past the end, which reads as zeros.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> s) : data_(s.data()), size_(s.size()) {}

  // Afterwards at least 56 bits are buffered. Bits above those are either
  // zero or the true bits that follow, so the next refill may OR them again.
  void refill() {
    if (next_ + 8 <= size_) [[likely]] {
      std::uint64_t w;
      std::memcpy(&w, data_ + next_, 8);
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
      buf_ |= w << avail_;
      next_ += (63 - avail_) >> 3;
      avail_ |= 56;
      return;
    }
    while (avail_ <= 56) {
      // A valid stream ends at most 63 bits ahead of the refill point.
      IW_CHECK(next_ < size_ + 8, "deflate stream ends inside a block");
      if (next_ < size_) buf_ |= std::uint64_t{data_[next_]} << avail_;
      ++next_;
      avail_ += 8;
    }
  }

  std::uint64_t bits() const { return buf_; }
  // n must not exceed what the last refill guaranteed.
  void consume(std::uint64_t n) {
    buf_ >>= n;
    avail_ -= n;
  }
  std::uint32_t take(unsigned n) {
    refill();
    const auto v = static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
    consume(n);
    return v;
  }
  void align() { consume(avail_ & 7); }
  // From a byte boundary, n bytes further on.
  void skip_bytes(std::uint64_t n) {
    IW_CHECK(avail_ % 8 == 0, "deflate reader not at a byte boundary");
    const std::uint64_t to = next_ - avail_ / 8 + n;
    IW_CHECK(to <= size_, "deflate stored block runs past the end");
    next_ = static_cast<std::size_t>(to);
    buf_ = 0;
    avail_ = 0;
  }

  std::uint64_t pos() const { return std::uint64_t{next_} * 8 - avail_; }
  std::uint64_t limit() const { return std::uint64_t{size_} * 8; }
  void check() const { IW_CHECK(pos() <= limit(), "deflate stream ends inside a block"); }

 private:
  const std::uint8_t* data_;
  std::size_t size_, next_ = 0;
  std::uint64_t buf_ = 0;
  std::uint64_t avail_ = 0;
};

const Table& fixed_literal_lengths() {
  static const Table t = [] {
    std::array<std::uint8_t, 288> len{};
    for (std::size_t s = 0; s < len.size(); ++s) len[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    Table table;
    table.build(len.data(), len.size(), kLiteralBits, literal_length_meaning);
    table.merge_literals();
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
void skip_symbols(BitReader& reader, const Table& lit_table, const Table& dist_table) {
  // Locals the tables' loads cannot alias, so they stay in registers.
  BitReader in = reader;
  const Table::View lit = lit_table.view(), dist = dist_table.view();
  for (;;) {
    in.refill();
    // Up to three literal steps per refill (each one or more literals of
    // 15 bits at most) on the short path of codes within the primary table. A lookup is made only with at
    // least 15 bits buffered, so it stays valid across the refill that
    // follows.
    std::uint32_t e = lit.primary(in.bits());
    if (kind_of(e) == kLiteral) {
      in.consume(bits_of(e));
      e = lit.primary(in.bits());
      if (kind_of(e) != kLiteral) {
        in.refill();
      } else {
        in.consume(bits_of(e));
        e = lit.primary(in.bits());
        if (kind_of(e) == kLiteral) {
          in.consume(bits_of(e));
          continue;
        }
        in.refill();
      }
    }
    e = lit.resolve(e, in.bits());
    const std::uint32_t n = bits_of(e);
    if (kind_of(e) == kLength) {
      // At most 15 + 5 bits for the length, 15 + 13 for the distance.
      const std::uint32_t d = dist.lookup(in.bits() >> n);
      IW_CHECK(kind_of(d) == kDistance, "invalid deflate distance code");
      in.consume(n + bits_of(d));
      continue;
    }
    if (kind_of(e) == kLiteral) {  // a long code
      in.consume(n);
      continue;
    }
    IW_CHECK(kind_of(e) == kEnd, "invalid deflate literal/length code");
    in.consume(n);
    in.check();
    reader = in;
    return;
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
    in.refill();
    const std::uint32_t e = lengths_code.lookup(in.bits());
    IW_CHECK(kind_of(e) == kLiteral, "invalid deflate code length code");
    in.consume(bits_of(e));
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
  lit.build(len, nlit, kLiteralBits, literal_length_meaning);
  lit.merge_literals();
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
        in.skip_bytes(len);
        break;
      }
      case 1: skip_symbols(in, fixed_literal_lengths(), fixed_distances()); break;
      case 2:
        read_dynamic_codes(in, lit, dist, lengths_code);
        skip_symbols(in, lit, dist);
        break;
      default: IW_CHECK(false, "reserved deflate block type");
    }
    in.check();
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

}  // namespace inkweave::codec::deflate
