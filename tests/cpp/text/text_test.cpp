#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "base/error.h"
#include "text/css_match.h"
#include "text/embedded.h"
#include "text/face_check.h"
#include "text/font_file.h"
#include "text/outline.h"
#include "text/shape.h"

#include "../font_fixtures.h"

using namespace inkweave;
using namespace inkweave::text;
using namespace inkweave::testing;

namespace {

FontData font_of(std::vector<std::uint8_t> bytes, std::uint32_t index = 0) { return {freeze(std::move(bytes)), index}; }

// Offset of the table record of `tag` in a single-face file.
std::size_t record_of(const std::vector<std::uint8_t>& f, const char* tag) {
  const std::size_t n = (f[4] << 8) | f[5];
  for (std::size_t i = 0; i < n; ++i)
    if (std::memcmp(&f[12 + 16 * i], tag, 4) == 0) return 12 + 16 * i;
  return 0;
}

float run_width(const GlyphRun& r) { return total_advance(r); }

}  // namespace

TEST(FaceCheck, RefusesMalformedFiles) {
  const auto good = file_of(EmbeddedFont::LiberationSansRegular);
  const auto cff = file_of(EmbeddedFont::FiraMath);
  EXPECT_TRUE(valid_face(good, 0));
  EXPECT_TRUE(valid_face(cff, 0));
  auto patched = [&](auto edit) {
    auto f = good;
    edit(f);
    return f;
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
    std::uint32_t index;
  } bad[] = {
      {"empty", {}, 0},
      {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 12), 0},
      {"truncated mid-table", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2), 0},
      {"index past a single face", good, 1},
      {"wrong magic", patched([](auto& f) { f[0] = 'x'; }), 0},
      {"huge table count", patched([](auto& f) { put16(f, 4, 0xFFFF); }), 0},
      {"table past the end", patched([&](auto& f) { put32(f, record_of(f, "glyf") + 12, 0xFFFFFFF0u); }), 0},
      {"table offset wraps", patched([&](auto& f) { put32(f, record_of(f, "cmap") + 8, 0xFFFFFFFFu); }), 0},
      {"no cmap", patched([&](auto& f) { f[record_of(f, "cmap")] = 'x'; }), 0},
      {"units per em 0", patched([&](auto& f) { put16(f, be32(f, record_of(f, "head") + 8) + 18, 0); }), 0},
      {"units per em 40000", patched([&](auto& f) { put16(f, be32(f, record_of(f, "head") + 8) + 18, 40000); }), 0},
      {"no glyphs", patched([&](auto& f) { put16(f, be32(f, record_of(f, "maxp") + 8) + 4, 0); }), 0},
      {"collection index past the count", collection(good, cff), 2},
      {"collection offset past the end", patched([](auto& f) {
         std::memcpy(f.data(), "ttcf", 4);
         put32(f, 8, 1);
         put32(f, 12, 0xFFFFFFF0u);
       }),
       0},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(valid_face(c.file, c.index)) << c.what;
    // Every reader refuses the same bytes instead of reading them.
    const FontData font = font_of(c.file, c.index);
    EXPECT_THROW(shape_text(font, "abc", 10), InternalError) << c.what;
    EXPECT_THROW(font_vmetrics(font, 10), InternalError) << c.what;
    EXPECT_EQ(missing_glyphs(font, "ab a\t").size(), 2u) << c.what;
  }
}

TEST(CssMatch, StretchThenStyleThenWeight) {
  using S = FontStyle;
  const std::vector<FaceTraits> family = {
      {400, S::Normal, 5}, {700, S::Normal, 5}, {400, S::Oblique, 5}, {300, S::Italic, 5},
      {900, S::Italic, 5}, {400, S::Normal, 3}, {400, S::Normal, 7},
  };
  const struct {
    FaceTraits want;
    std::size_t index;
  } cases[] = {
      {{400, S::Normal, 5}, 0},  {{700, S::Normal, 5}, 1}, {{600, S::Normal, 5}, 1}, {{450, S::Normal, 5}, 0},
      {{200, S::Normal, 5}, 0},  {{400, S::Italic, 5}, 3}, {{700, S::Italic, 5}, 4}, {{500, S::Italic, 5}, 3},
      {{400, S::Oblique, 5}, 2}, {{400, S::Normal, 4}, 5}, {{400, S::Normal, 6}, 6}, {{400, S::Normal, 1}, 5},
      {{400, S::Normal, 9}, 6},  {{400, S::Italic, 3}, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(css_match(family, c.want), c.index)
        << c.want.weight << " " << static_cast<int>(c.want.style) << " " << c.want.stretch;
  // 400 to 500 look up to 500 first; lighter requests look down first; bolder up.
  const std::vector<FaceTraits> weights = {{300, S::Normal, 5}, {500, S::Normal, 5}, {600, S::Normal, 5}};
  EXPECT_EQ(css_match(weights, {400, S::Normal, 5}), 1u);
  EXPECT_EQ(css_match(weights, {350, S::Normal, 5}), 0u);
  EXPECT_EQ(css_match(weights, {550, S::Normal, 5}), 2u);
  EXPECT_EQ(css_match(std::vector<FaceTraits>{{300, S::Normal, 5}, {700, S::Normal, 5}}, {450, S::Normal, 5}), 0u);
  // Of equal faces the first wins; an empty family gives nothing.
  EXPECT_EQ(css_match(std::vector<FaceTraits>{{400, S::Normal, 5}, {400, S::Normal, 5}}, {400, S::Normal, 5}), 0u);
  EXPECT_EQ(css_match({}, {400, S::Normal, 5}), std::nullopt);
}

TEST(Shape, CoveredTextIsOneRunWithKerning) {
  const FontData lib = font_of(file_of(EmbeddedFont::LiberationSansRegular));
  const FontData fallback[] = {font_of(file_of(EmbeddedFont::FiraMath))};
  const auto runs = shape_with_fallback(lib, fallback, "AVAV", 10);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "AVAV");
  EXPECT_LT(run_width(runs[0]), 4 * run_width(shape_text(lib, "A", 10)));
  // Clusters are byte offsets, glyph x the pen before offsets.
  const auto r = shape_text(lib, "a\xc3\xa9z", 10);
  ASSERT_EQ(r.glyphs.size(), 3u);
  EXPECT_EQ(r.glyphs[1].cluster, 1u);
  EXPECT_EQ(r.glyphs[2].cluster, 3u);
  EXPECT_FLOAT_EQ(r.glyphs[1].x, r.glyphs[0].advance);
}

TEST(Shape, FallbackPiecesFollowEachOther) {
  const FontData lib = font_of(file_of(EmbeddedFont::LiberationSansRegular));
  const FontData fira = font_of(file_of(EmbeddedFont::FiraMath));
  const FontData fallback[] = {fira};
  ASSERT_EQ(missing_glyphs(lib, "\xe2\x88\x80").size(), 1u);  // U+2200 is not in the body face
  ASSERT_TRUE(missing_glyphs(fira, "\xe2\x88\x80").empty());

  const auto runs = shape_with_fallback(lib, fallback, "a\xe2\x88\x80 \xe2\x88\x80 b", 10);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "a");
  EXPECT_EQ(runs[1].text, "\xe2\x88\x80 \xe2\x88\x80 ");  // spaces stay with the open fallback piece
  EXPECT_EQ(runs[2].text, "b");
  EXPECT_EQ(runs[1].font.bytes, fira.bytes);
  EXPECT_EQ(runs[1].glyphs.front().cluster, 0u);
  EXPECT_EQ(runs[2].glyphs.front().cluster, 0u);
  const float w0 = run_width(runs[0]), w1 = run_width(shape_text(fira, runs[1].text, 10));
  EXPECT_FLOAT_EQ(runs[1].glyphs.front().x, w0);
  EXPECT_FLOAT_EQ(runs[2].glyphs.front().x, (-0.0f + w0) + w1);

  // A leading space belongs to the primary face; a character no face has stays
  // with the primary (its .notdef glyph).
  const auto lead = shape_with_fallback(lib, fallback, " \xe2\x88\x80", 10);
  ASSERT_EQ(lead.size(), 2u);
  EXPECT_EQ(lead[0].text, " ");
  const auto none = shape_with_fallback(lib, fallback,
                                        "a\xf3\xb0\x80\x81"
                                        "b",
                                        10);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].glyphs[1].glyph_id, 0u);
  // Empty text: one run without glyphs.
  const auto empty = shape_with_fallback(lib, fallback, "", 10);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty[0].glyphs.empty());
}

// Controls keep one glyph each, so clusters and positions stay in step with the
// characters, but an inkless one (the space glyph) that takes no room: neither
// the .notdef box the shaper gives for most nor the advancing glyph a face maps
// carriage return to.
TEST(Shape, ControlsDrawTheBlankGlyphWithoutAdvance) {
  const FontData lib = font_of(file_of(EmbeddedFont::LiberationSansRegular));
  const FontData fira = font_of(file_of(EmbeddedFont::FiraMath));
  for (const FontData& face : {lib, fira}) {
    const std::uint16_t space = shape_text(face, " ", 10).glyphs[0].glyph_id;
    const std::string text =
        "a\nb\t\r\x7f"
        "c\xc2\x85";
    const auto run = shape_text(face, text, 10);
    const std::uint32_t controls[] = {1, 3, 4, 5, 7};
    ASSERT_EQ(run.glyphs.size(), 8u);
    for (std::uint32_t at : controls) {
      const auto it =
          std::find_if(run.glyphs.begin(), run.glyphs.end(), [&](const auto& g) { return g.cluster == at; });
      ASSERT_NE(it, run.glyphs.end()) << at;
      EXPECT_EQ(it->glyph_id, space) << at;
      EXPECT_EQ(it->advance, 0.0f) << at;
    }
    const float a = shape_text(face, "a", 10).glyphs[0].advance, b = shape_text(face, "b", 10).glyphs[0].advance;
    EXPECT_FLOAT_EQ(run.glyphs[2].x, a);
    EXPECT_FLOAT_EQ(run.glyphs[6].x, a + b);
    EXPECT_FLOAT_EQ(total_advance(run), a + b + shape_text(face, "c", 10).glyphs[0].advance);
  }
}

TEST(Metrics, DefaultsForMissingTablesAndCollectionsKeyedByIndex) {
  const auto lib = file_of(EmbeddedFont::LiberationSansRegular);
  auto no_post = lib, no_os2 = lib;
  // Renamed so that the directory stays sorted, as the reader's lookup needs.
  no_post[record_of(no_post, "post") + 3] = 'u';
  no_os2[record_of(no_os2, "OS/2") + 3] = '3';
  const VMetrics a = font_vmetrics(font_of(no_post), 10);
  EXPECT_FLOAT_EQ(a.underline_offset, 1.0f);
  EXPECT_FLOAT_EQ(a.underline_thickness, 0.5f);
  const VMetrics b = font_vmetrics(font_of(no_os2), 10);
  EXPECT_FLOAT_EQ(b.strikeout_offset, -2.5f);
  EXPECT_FLOAT_EQ(b.strikeout_thickness, 0.5f);

  // Two faces of one collection file share the buffer but not their metrics.
  const auto ttc = freeze(collection(lib, file_of(EmbeddedFont::FiraMath)));
  const VMetrics first = font_vmetrics({ttc, 0}, 10), second = font_vmetrics({ttc, 1}, 10);
  EXPECT_EQ(first.ascent, font_vmetrics(font_of(lib), 10).ascent);
  EXPECT_EQ(second.ascent, font_vmetrics(font_of(file_of(EmbeddedFont::FiraMath)), 10).ascent);
  EXPECT_NE(first.ascent, second.ascent);
}

TEST(Missing, EachOnceInOrderAndNeverWhitespace) {
  const FontData lib = font_of(file_of(EmbeddedFont::LiberationSansRegular));
  const std::string text = "\xe2\x88\x80 x\t\xe2\x88\x80\xe2\x88\x83\xc2\xa0\xe3\x80\x80";
  EXPECT_EQ(missing_glyphs(lib, text), (std::vector<char32_t>{0x2200, 0x2203}));
}

namespace {
struct CountingSink final : OutlineSink {
  std::size_t n = 0;
  void move_to(float, float) override { ++n; }
  void line_to(float, float) override { ++n; }
  void quad_to(float, float, float, float) override { ++n; }
  void cubic_to(float, float, float, float, float, float) override { ++n; }
  void close() override { ++n; }
};
}  // namespace

// Host font files are outside input: flipped bytes anywhere, in the table
// directory above all, must give a refusal or readable results, never a crash
// or a read outside the file (run under the sanitizer build to see the latter).
TEST(FaceCheck, RandomlyDamagedFilesNeverBreakAReader) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (EmbeddedFont which : {EmbeddedFont::MathSymbols, EmbeddedFont::FiraMath}) {
    const auto original = file_of(which);
    for (int round = 0; round < 150; ++round) {
      auto f = original;
      const int flips = 1 + static_cast<int>(next() % 8);
      for (int k = 0; k < flips; ++k) {
        // Half the damage lands in the first 512 bytes, where the directory is.
        const std::size_t at = (k % 2 == 0) ? next() % 512 : next() % f.size();
        f[at] = static_cast<std::uint8_t>(next());
      }
      if (round % 10 == 0) f.resize(next() % f.size());
      const FontData font = font_of(std::move(f));
      const std::string text = "Hxy \xe2\x88\x80\xe2\x86\x92 \xce\xb1";
      (void)missing_glyphs(font, text);
      try {
        const GlyphRun run = shape_text(font, text, 12);
        (void)font_vmetrics(font, 12);
        const auto outlines = GlyphOutlines::open(font);
        ASSERT_TRUE(outlines.has_value());
        CountingSink sink;
        for (const auto& g : run.glyphs) outlines->draw(g.glyph_id, 12, sink);
        for (std::uint16_t gid = 0; gid < 64; ++gid) outlines->draw(gid, 12, sink);
      } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "invalid font data");
      }
    }
  }
}

TEST(StandaloneFace, RefusesDamagedCollections) {
  std::vector<std::uint8_t> ttc(64, 0);
  std::memcpy(ttc.data(), "ttcf", 4);
  ttc[11] = 1;   // one face
  ttc[15] = 16;  // its directory at 16
  ttc[21] = 1;   // one table ...
  ttc[16 + 12 + 8 + 3] = 60;
  ttc[16 + 12 + 12 + 3] = 200;  // ... running past the end
  EXPECT_TRUE(text::standalone_face(ttc, 0).empty());
  EXPECT_TRUE(text::standalone_face(ttc, 1).empty());  // no such face
  EXPECT_TRUE(text::standalone_face(std::vector<std::uint8_t>(ttc.begin(), ttc.begin() + 14), 0).empty());
  ttc[16 + 12 + 12 + 3] = 4;
  const auto face = text::standalone_face(ttc, 0);
  ASSERT_EQ(face.size(), 12u + 16u + 4u);
  EXPECT_EQ(face[12 + 8 + 3], 28);  // the table moved right behind the directory
}
