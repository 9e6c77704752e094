/*
 * Checks a font file's structure before any reader uses it. valid_face finds the face's table
 * directory, inside a collection when the file starts with the collection tag. It bounds-checks
 * every table record and requires four tables at minimum lengths, a units-per-em value in range
 * and a nonzero maxp count. HarfBuzz is then asked the same questions through reader_agrees, and
 * both checks must pass. The byte readers check no bounds themselves, so every read is guarded by
 * fits first.
 */
#include "text/face_check.h"

#include <hb.h>

#include "base/endian.h"

namespace inkweave::text {
namespace {

// Packs four characters big-endian into the value a tag has in the file, so it compares directly
// against a u32 read; constexpr lets it serve as a case label.
constexpr std::uint32_t tag(char a, char b, char c, char d) {
  return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
         (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// Big-endian reads; callers check the range first.
std::uint32_t u32(std::span<const std::uint8_t> f, std::uint64_t at) { return load_be32(f.data() + at); }
std::uint16_t u16(std::span<const std::uint8_t> f, std::uint64_t at) { return load_be16(f.data() + at); }

// Present distinguishes a missing table from one recorded at offset zero.
struct Table {
  std::uint64_t offset = 0, length = 0;
  bool present = false;
};

// The same questions asked through the reader that will use the face: its own
// table lookup may see a damaged directory differently (a binary search over
// records that are no longer sorted misses tables a linear scan finds).
bool reader_agrees(std::span<const std::uint8_t> file, std::uint32_t index) noexcept {
  // The blob wraps the caller's bytes read-only, so file must outlive the face, which is destroyed
  // before returning.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(file.data()), static_cast<unsigned>(file.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, index);
  bool ok = hb_face_get_glyph_count(face) > 0;
  struct Need {
    hb_tag_t tag;
    unsigned length;
  };
  static constexpr Need kNeeds[] = {{HB_TAG('h', 'e', 'a', 'd'), 54},
                                    {HB_TAG('h', 'h', 'e', 'a'), 36},
                                    {HB_TAG('c', 'm', 'a', 'p'), 4},
                                    {HB_TAG('m', 'a', 'x', 'p'), 6}};
  for (const Need& n : kNeeds) {
    if (!ok) break;
    hb_blob_t* t = hb_face_reference_table(face, n.tag);
    unsigned len = 0;
    const char* d = hb_blob_get_data(t, &len);
    // A table that is absent or shorter than its minimum fails the check.
    ok = d && len >= n.length;
    if (ok && n.tag == HB_TAG('h', 'e', 'a', 'd')) {
      // Reading two bytes at offset 18 stays in range because head has already passed its 54-byte
      // minimum.
      const unsigned upem = load_be16(d + 18);
      ok = upem >= 16 && upem <= 16384;
    }
    hb_blob_destroy(t);
  }
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return ok;
}

}  // namespace

bool valid_face(std::span<const std::uint8_t> file, std::uint32_t index) noexcept {
  const std::uint64_t size = file.size();
  if (size > 0x7FFFFFFFu) return false;  // the reader counts bytes in 32 bits
  // Tests at + n <= size without computing the sum, so a huge offset cannot overflow.
  auto fits = [size](std::uint64_t at, std::uint64_t n) { return at <= size && n <= size - at; };

  std::uint64_t dir = 0;
  if (!fits(0, 12)) return false;
  if (u32(file, 0) == tag('t', 't', 'c', 'f')) {
    const std::uint64_t count = u32(file, 8);
    // Face offsets follow the 12-byte collection header, 4 bytes each; index 2 needs bytes 12 to
    // 23.
    if (index >= count || !fits(12, (std::uint64_t{index} + 1) * 4)) return false;
    dir = u32(file, 12 + std::uint64_t{index} * 4);
  } else if (index != 0) {
    return false;
  }
  if (!fits(dir, 12)) return false;
  const std::uint32_t version = u32(file, dir);
  if (version != 0x00010000u && version != tag('O', 'T', 'T', 'O') && version != tag('t', 'r', 'u', 'e')) return false;
  const std::uint64_t n_tables = u16(file, dir + 4);
  // Table records are 16 bytes each after the 12-byte directory header; 10 tables need bytes
  // dir+12 to dir+171.
  if (!fits(dir + 12, n_tables * 16)) return false;

  Table head, hhea, cmap, maxp;
  for (std::uint64_t i = 0; i < n_tables; ++i) {
    const std::uint64_t rec = dir + 12 + i * 16;
    // Offset sits at +8 and length at +12; every table, wanted or not, must fit in the file, and a
    // repeated tag keeps its last record.
    const Table t{u32(file, rec + 8), u32(file, rec + 12), true};
    if (!fits(t.offset, t.length)) return false;
    switch (u32(file, rec)) {
      case tag('h', 'e', 'a', 'd'): head = t; break;
      case tag('h', 'h', 'e', 'a'): hhea = t; break;
      case tag('c', 'm', 'a', 'p'): cmap = t; break;
      case tag('m', 'a', 'x', 'p'): maxp = t; break;
      default: break;
    }
  }
  if (!head.present || head.length < 54 || !hhea.present || hhea.length < 36 || !cmap.present || cmap.length < 4 ||
      !maxp.present || maxp.length < 6)
    return false;
  const std::uint16_t upem = u16(file, head.offset + 18);
  // The 16-bit value at maxp byte 4 must be nonzero.
  if (upem < 16 || upem > 16384 || u16(file, maxp.offset + 4) == 0) return false;
  // The reader's own table lookup is consulted only after every bound above holds.
  return reader_agrees(file, index);
}

}  // namespace inkweave::text
