#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/bidi.h"
#include "text/embedded.h"
#include "text/shape.h"

#include "../font_fixtures.h"

using namespace inkweave;
using namespace inkweave::text;
using namespace inkweave::testing;

namespace {

FontData embedded_face(EmbeddedFont f) { return {freeze(file_of(f)), 0}; }

std::string levels_of(std::string_view text) {
  std::string out;
  for (std::uint8_t level : bidi_levels(text)) out += static_cast<char>('0' + level);
  return out;
}

float left_of(const GlyphRun& run) {
  float x = run.glyphs.front().x;
  for (const auto& g : run.glyphs) x = std::min(x, g.x);
  return x;
}

}  // namespace

TEST(Bidi, LevelsFollowTheFirstStrongCharacter) {
  const struct {
    const char* text;
    bool rtl;
    const char* levels;  // one digit per character
  } cases[] = {
      {"plain text 42", false, "0000000000000"},
      {"\xce\xb1\xce\xb2 \xe2\x88\x80", false, "0000"},            // Greek and a symbol
      {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 123", true, "11111222"},  // digits inside a right-to-left line
      {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d abc", true, "11111222"},  // a Latin word after Hebrew
      {"abc \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d def", true,
       "00001111"
       "0000"},
      {"(\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d)", true, "111111"},  // brackets take the direction of their content
      {"\xd9\xa3\xd9\xa4 + 12", true,
       "22"
       "00000"},                        // Arabic digits in a left-to-right line
      {"123 \xd7\xa9", true, "22211"},  // no strong character before the Hebrew letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_right_to_left(c.text), c.rtl) << c.text;
    if (c.rtl) {
      EXPECT_EQ(levels_of(c.text), c.levels) << c.text;
    }
  }
}

TEST(Bidi, VisualOrderReversesFromTheHighestLevelDown) {
  const struct {
    std::vector<std::uint8_t> levels;
    std::vector<std::size_t> order;
  } cases[] = {
      {{}, {}},
      {{0, 0}, {0, 1}},
      {{2, 2}, {0, 1}},
      {{1, 1, 1}, {2, 1, 0}},
      {{1, 2}, {1, 0}},
      {{0, 1, 1, 0}, {0, 2, 1, 3}},
      {{1, 2, 1}, {2, 1, 0}},
      {{0, 1, 2, 2, 1, 0}, {0, 4, 2, 3, 1, 5}},  // a left-to-right pair inside a right-to-left stretch keeps its order
  };
  for (const auto& c : cases) EXPECT_EQ(visual_order(c.levels), c.order) << c.levels.size();
}

TEST(Bidi, RunsAreListedAsWrittenAndPlacedAsRead) {
  const FontData lib = embedded_face(EmbeddedFont::LiberationSansRegular);
  const FontData fira = embedded_face(EmbeddedFont::FiraMath);
  const FontData fallback[] = {fira};
  ASSERT_TRUE(missing_glyphs(lib, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 123").empty());

  // Hebrew then digits: the digits stand left, in their own order, the Hebrew
  // word right of them, shaped right to left.
  const std::string hebrew_digits = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 123";
  const auto runs = shape_with_fallback(lib, fallback, hebrew_digits, 10);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d ");
  EXPECT_EQ(runs[1].text, "123");
  EXPECT_EQ(runs[1].glyphs.front().x, 0.0f);
  EXPECT_EQ(runs[1].glyphs[2].cluster, 2u);
  EXPECT_FLOAT_EQ(left_of(runs[0]), total_advance(runs[1]));
  EXPECT_EQ(runs[0].glyphs.front().cluster, 8u);  // the space, leftmost in the Hebrew run
  EXPECT_EQ(runs[0].glyphs.back().cluster, 0u);   // the first letter, rightmost
  EXPECT_EQ(measure_with_fallback(lib, fallback, hebrew_digits, 10),
            -0.0f + total_advance(runs[1]) + total_advance(runs[0]));

  // Letters of two faces in a right-to-left line: the pieces are placed from
  // the right, the first one rightmost.
  const auto mixed = shape_with_fallback(lib, fallback, "\xd7\x90\xe2\x88\x80\xd7\x91", 10);
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[1].font.bytes, fira.bytes);
  EXPECT_EQ(mixed[2].glyphs.front().x, 0.0f);
  EXPECT_LT(mixed[2].glyphs.front().x, mixed[1].glyphs.front().x);
  EXPECT_LT(mixed[1].glyphs.front().x, mixed[0].glyphs.front().x);
}

// Text that was laid out right before levels existed keeps its glyphs: all
// left-to-right text, and right-to-left text of one direction and one face.
TEST(Bidi, TextOfOneDirectionIsShapedAsBefore) {
  const FontData lib = embedded_face(EmbeddedFont::LiberationSansRegular);
  const FontData fallback[] = {embedded_face(EmbeddedFont::FiraMath)};
  for (const char* text : {"Wavy AV type", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d",
                           "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d, \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d!"}) {
    const auto runs = shape_with_fallback(lib, fallback, text, 12);
    const GlyphRun whole = shape_text(lib, text, 12);
    ASSERT_EQ(runs.size(), 1u) << text;
    ASSERT_EQ(runs[0].glyphs.size(), whole.glyphs.size()) << text;
    for (std::size_t i = 0; i < whole.glyphs.size(); ++i) {
      const auto &a = runs[0].glyphs[i], &b = whole.glyphs[i];
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.advance == b.advance && a.cluster == b.cluster &&
                  a.glyph_id == b.glyph_id)
          << text << " glyph " << i;
    }
    EXPECT_EQ(measure_with_fallback(lib, fallback, text, 12), total_advance(whole)) << text;
  }
}
