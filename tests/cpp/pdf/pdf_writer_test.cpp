/*
 * Checks the PDF writer by passing small scenes through pdf::scene_to_pdf and reading the bytes
 * back with read, which splits them into numbered objects, inflates FlateDecode streams with zlib
 * and keeps each dictionary separately. Assertions then look for exact operator sequences in the
 * inflated content streams and for keys such as /Subtype/Form or /Subtype/Type0 in the
 * dictionaries. unicode_maps gathers the bfchar pairs of every ToUnicode map, so tests can check
 * which text each glyph code maps back to. One test also runs the SVG writer on the same scene, to
 * check that font collections are split per face in both outputs.
 */
#include "pdf/pdf_writer.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "base/error.h"
#include "svg/svg_writer.h"
#include "text/embedded.h"
#include "text/face_check.h"
#include "text/font_file.h"
#include "text/shape.h"

#include "../font_fixtures.h"

using namespace inkweave;
using namespace inkweave::scene;
using namespace inkweave::testing;

namespace {

// Every stream of a document we wrote, inflated, keyed by object number, with
// its dictionary.
struct Doc {
  // dicts holds every object's text, cut after the ">>" that closes a stream dictionary; streams
  // holds only objects that had a stream, already decoded.
  std::map<int, std::string> dicts, streams;
  // std::map iterates in ascending object number, so the result is deterministic; tests use it
  // when it does not matter which stream holds an operator.
  std::string all_streams() const {
    std::string s;
    for (const auto& [id, st] : streams) s += st;
    return s;
  }
};

// Expects every object as "N 0 obj\n" through "\nendobj\n" with generation 0; any other header is
// not matched.
Doc read(const std::vector<std::uint8_t>& pdf) {
  const std::string s(pdf.begin(), pdf.end());
  Doc d;
  const std::regex obj("(\\d+) 0 obj\n");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), obj); it != std::sregex_iterator(); ++it) {
    const int id = std::stoi((*it)[1]);
    const std::size_t at = it->position() + it->length();
    const std::size_t end = s.find("\nendobj\n", at);
    std::string body = s.substr(at, end - at);
    // The stream keyword must follow the dictionary's ">>" on its own line; that marker is 10
    // characters long, so the data starts at st + 10.
    const std::size_t st = body.find(">>\nstream\n");
    const std::size_t len_at = body.find("/Length ");
    // Requiring /Length before the stream keyword ties the length to this dictionary rather than
    // to bytes inside the stream.
    if (st != std::string::npos && len_at != std::string::npos && len_at < st) {
      // 8 skips "/Length "; stoul stops at the first non-digit, so "/Length 123/Filter" reads 123.
      const std::size_t len = std::stoul(body.substr(len_at + 8));
      std::string data = body.substr(st + 10, len);
      if (body.substr(0, st).find("/FlateDecode") != std::string::npos) {
        // Starts at twenty times the compressed size or 64 KiB, whichever is larger, and
        // quadruples while zlib reports a short buffer; n is reset each round because uncompress
        // overwrites it with the bytes produced.
        std::vector<Bytef> out(std::max<std::size_t>(len * 20, 1 << 16));
        uLongf n = out.size();
        while (uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(data.data()), data.size()) == Z_BUF_ERROR) {
          out.resize(out.size() * 4);
          n = out.size();
        }
        // uncompress leaves the decoded length in n, so the buffer's unused tail is dropped.
        data.assign(out.begin(), out.begin() + n);
      }
      d.streams[id] = data;
      // Keeps the closing ">>" so dictionary searches that end in ">>", such as "/ca 0.5/CA
      // 0.5>>", still match.
      body = body.substr(0, st + 2);
    }
    d.dicts[id] = body;
  }
  return d;
}

// Counts non-overlapping matches by resuming after each one, so "aaa" holds "aa" once.
std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// A closed triangle spanning x from -4.75 to 4.75 and y from -5 to 4, used as marker, path and
// clip.
Path triangle() {
  return {
      {Verb::MoveTo, {{{0, -5}}}}, {Verb::LineTo, {{{4.75, 4}}}}, {Verb::LineTo, {{{-4.75, 4}}}}, {Verb::Close, {}}};
}

// Each alphabet character adds six bits to acc; once eight or more are pending, the top eight
// pending bits become a byte. Characters outside the alphabet, such as '=' padding or line breaks,
// are skipped, and leftover bits under eight are dropped.
std::vector<std::uint8_t> from_base64(const std::string& s) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* p = std::strchr(alphabet, c);
    // strchr also matches the terminating NUL, so a zero character has to be rejected explicitly.
    if (!p || c == 0) continue;
    acc = (acc << 6) | std::uint32_t(p - alphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

// bfchar entries of every ToUnicode map: code -> UTF-16BE hex.
std::map<std::string, std::string> unicode_maps(const Doc& d) {
  std::map<std::string, std::string> out;
  // The code is four uppercase hex digits, a two-byte glyph code; the text has any length, so a
  // ligature maps to several UTF-16 units, as "006600660069" does for "ffi".
  const std::regex entry("<([0-9A-F]{4})><([0-9A-F]+)>\n");
  for (const auto& [id, s] : d.streams) {
    // Only text after beginbfchar is scanned, so entries earlier in the map are not taken as
    // mappings.
    const std::size_t at = s.find("beginbfchar");
    if (at == std::string::npos) continue;
    const std::string tail = s.substr(at);
    // Codes from all maps share one table, and a later stream overwrites an earlier one with the
    // same code.
    for (auto it = std::sregex_iterator(tail.begin(), tail.end(), entry); it != std::sregex_iterator(); ++it)
      out[(*it)[1]] = (*it)[2];
  }
  return out;
}

}  // namespace

// m is one colour for every marker, so it alone becomes a form; c has per-marker colours and is
// drawn as paths; flat has no area and draws nothing.
TEST(PdfMarkers, UniformBatchIsOneFormColouredBatchIsPaths) {
  Scene s(100, 50);
  MarkersNode m;
  m.shape = triangle();
  m.positions = {{10, 10}, {20, 20}, {std::nan(""), 5}, {30, 30}};
  m.fill = Color{255, 0, 0, 128};
  m.stroke = Stroke{std::nullopt, 2, {0, 0, 0, 255}, LineCap::Round, LineJoin::Miter};
  s.push(m);
  MarkersNode c = m;
  c.colors = std::vector<Color>{{0, 0, 255, 255}, {0, 255, 0, 255}};
  s.push(c);
  MarkersNode flat = m;
  flat.shape = {{Verb::MoveTo, {{{1, 1}}}}};  // degenerate: nothing drawn
  s.push(flat);
  const Doc d = read(pdf::scene_to_pdf(s, {}));
  int forms = 0;
  std::string form_stream;
  for (const auto& [id, dict] : d.dicts)
    if (dict.find("/Subtype/Form") != std::string::npos) {
      ++forms;
      // The box covers the stroke: half the width times the miter limit.
      EXPECT_NE(dict.find("/BBox[-14.75 -15 14.75 14]"), std::string::npos) << dict;
      form_stream = d.streams.at(id);
    }
  EXPECT_EQ(forms, 1);
  // The red fill and the combined fill-and-stroke operator are inside the form, so the shape is
  // written once.
  EXPECT_NE(form_stream.find("1 0 0 rg\n"), std::string::npos);
  EXPECT_NE(form_stream.find("B\n"), std::string::npos);
  const std::string all = d.all_streams();
  EXPECT_EQ(count(all, " Do\n"), 3u);  // three finite positions
  EXPECT_EQ(count(all, "0 0 1 rg\n"), 1u);
  EXPECT_EQ(count(all, "0 1 0 rg\n"), 1u);
  EXPECT_EQ(all.find("nan"), std::string::npos);
}

TEST(PdfPaths, BuilderRulesAndQuadratics) {
  Scene s(100, 50);
  PathNode p;
  p.path = {{Verb::MoveTo, {{{1, 1}}}}, {Verb::MoveTo, {{{2, 2}}}}, {Verb::LineTo, {{{3, 2}}}},
            {Verb::Close, {}},          {Verb::Close, {}},          {Verb::QuadTo, {{{5, 8}, {8, 2}}}},
            {Verb::MoveTo, {{{9, 9}}}}};
  p.fill = Color{0, 0, 0, 255};
  s.push(p);
  PathNode lone;
  lone.path = {{Verb::MoveTo, {{{4, 4}}}}};
  lone.fill = Color{1, 2, 3, 255};
  s.push(lone);
  const Doc d = read(pdf::scene_to_pdf(s, {}));
  // The quadratic from (2,2) through (5,8) to (8,2) becomes a cubic with controls two thirds of
  // the way toward (5,8): (2+2, 2+4) = (4,6) from the start and (8-2, 2+4) = (6,6) from the end.
  const std::string all = d.all_streams();
  // Move replaced, one close, the curve restarts at the move point; a trailing
  // move is dropped and a lone move draws nothing.
  EXPECT_NE(all.find("2 2 m\n3 2 l\nh\n2 2 m\n4 6 6 6 8 2 c\nf\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("9 9 m"), std::string::npos);
  EXPECT_EQ(all.find("4 4 m"), std::string::npos);
}

TEST(PdfText, RangesFromClustersForLigaturesAndRightToLeft) {
  const auto lib = freeze(file_of(text::EmbeddedFont::LiberationSansRegular));
  // Each glyph is given as x, y, advance, cluster, glyph id; the cluster is a byte offset into
  // text.
  auto run_of = [&](std::string text, std::vector<PositionedGlyph> glyphs, float size = 10) {
    GlyphRun r;
    r.text = std::move(text);
    r.glyphs = std::move(glyphs);
    r.font = {lib, 0};
    r.size = size;
    return r;
  };
  TextNode n;
  n.x = 5;
  n.y = 20;
  n.color = {0, 0, 0, 255};
  n.runs.push_back(run_of("ffi", {{0, 0, 8, 0, 500}}));  // one glyph for three characters
  // Right to left: the glyphs come in visual order, clusters falling.
  n.runs.push_back(run_of("abc", {{0, 0, 5, 2, 601}, {5, 0, 5, 1, 602}, {10, 0, 5, 0, 603}}));
  n.runs.push_back(run_of("zero", {{0, 0, 0, 0, 700}}, 0));  // size 0: not drawn, nothing to divide by
  Scene s(100, 50);
  s.push(std::move(n));
  const Doc d = read(pdf::scene_to_pdf(s, {}));
  // Codes are glyph ids in four hex digits (500 is 01F4). A glyph's text runs from its cluster to
  // the next larger cluster or the end of the run, so glyph 601 at cluster 2 gets "c" and glyph
  // 500 gets all of "ffi".
  const auto maps = unicode_maps(d);
  EXPECT_EQ(maps.at("01F4"), "006600660069");
  EXPECT_EQ(maps.at("0259"), "0063");
  EXPECT_EQ(maps.at("025A"), "0062");
  EXPECT_EQ(maps.at("025B"), "0061");
  const std::string all = d.all_streams();
  EXPECT_EQ(all.find("nan"), std::string::npos);
  EXPECT_EQ(all.find("inf"), std::string::npos);
  // The zero-size run must not select a font at size 0 in any stream.
  EXPECT_EQ(all.find(" 0 Tf"), std::string::npos);
  EXPECT_EQ(maps.count("02BC"), 0u);  // glyph 700 of the run not drawn is not in the font
}

TEST(PdfText, UnreadableFontAbortsTheCall) {
  TextNode n;
  GlyphRun r;
  r.text = "x";
  r.glyphs = {{0, 0, 1, 0, 1}};
  // A hundred bytes of 7 are no font, and the writer must throw InternalError with exactly this
  // message; FAIL runs only if nothing was thrown.
  r.font = {freeze(std::vector<std::uint8_t>(100, 7)), 0};
  r.size = 10;
  n.runs.push_back(r);
  Scene s(10, 10);
  s.push(std::move(n));
  try {
    pdf::scene_to_pdf(s, {});
    FAIL();
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "invalid font data");
  }
}

// Builds one collection from a regular and a bold face, with three texts on faces 0, 1 and 0.
TEST(Collections, EachFaceIsItsOwnFontInBothWriters) {
  const auto lib = file_of(text::EmbeddedFont::LiberationSansRegular);
  const auto bold = file_of(text::EmbeddedFont::LiberationSansBold);
  const auto ttc = freeze(collection(lib, bold));
  Scene s(200, 50);
  for (std::uint32_t index : {0u, 1u, 0u}) {
    TextNode n;
    n.x = 10;
    n.y = 20 + 10 * index;
    n.runs.push_back(text::shape_text({ttc, index}, "Hi", 12));
    s.push(std::move(n));
  }
  const std::string svg = svg::scene_to_svg(s, 200);
  // One @font-face rule per distinct face, not per text.
  EXPECT_EQ(count(svg, "@font-face"), 2u);
  EXPECT_EQ(count(svg, "'InkweaveFont0'"), 3u);  // the rule and two texts
  EXPECT_EQ(count(svg, "'InkweaveFont1'"), 2u);
  // The second face is embedded as a file of its own.
  const std::size_t at = svg.find("InkweaveFont1';src:url(data:font/ttf;base64,") + 44;
  const auto face = from_base64(svg.substr(at, svg.find(')', at) - at));
  EXPECT_EQ(face, text::standalone_face(*ttc, 1));
  EXPECT_TRUE(text::valid_face(face, 0));
  // The first four bytes are the font file's version tag, so the extracted face starts like the
  // bold file.
  EXPECT_EQ(std::memcmp(face.data(), bold.data(), 4), 0);

  const Doc d = read(pdf::scene_to_pdf(s, {}));
  int fonts = 0;
  // Each face must become its own Type0 font: two fonts for three texts.
  for (const auto& [id, dict] : d.dicts) fonts += dict.find("/Subtype/Type0") != std::string::npos;
  EXPECT_EQ(fonts, 2);
}

TEST(PdfText, GlyphsTheMapCannotTellApartCarryTheirOwnText) {
  const auto lib = freeze(file_of(text::EmbeddedFont::LiberationSansRegular));
  GlyphRun r;
  // Two missing characters drawn as the .notdef box, then one character
  // shaped into two glyphs.
  r.text = "\xe2\x98\x83\xe2\x98\x84x";
  // Clusters 0, 3 and 6 are byte offsets of the two three-byte characters and "x"; glyphs 91 and
  // 92 share cluster 6.
  r.glyphs = {{0, 0, 5, 0, 0}, {5, 0, 5, 3, 0}, {10, 0, 5, 6, 91}, {15, 0, 0, 6, 92}};
  r.font = {lib, 0};
  r.size = 10;
  TextNode n;
  n.x = 1;
  n.y = 20;
  n.runs.push_back(r);
  Scene s(100, 50);
  s.push(std::move(n));
  const Doc d = read(pdf::scene_to_pdf(s, {}));
  const auto maps = unicode_maps(d);
  // Glyph 0 is drawn twice with different text, so the map keeps the first (2603) and glyph 91
  // (005B) keeps "x"; glyph 92 gets no map entry.
  EXPECT_EQ(maps.at("0000"), "2603");
  EXPECT_EQ(maps.at("005B"), "0078");
  EXPECT_EQ(maps.count("005C"), 0u);
  const std::string all = d.all_streams();
  // The second .notdef carries its own text in an ActualText span; the matrix flips y, and x = 1 +
  // 5 = 6. Glyph 92 at x = 1 + 15 = 16 carries empty text so "x" is not read twice.
  EXPECT_NE(all.find("/Span<</ActualText<FEFF2604>>>BDC\n1 0 0 -1 6 20 Tm\n[<0000>] TJ\nEMC\n"), std::string::npos)
      << all;
  EXPECT_NE(all.find("/Span<</ActualText()>>BDC\n1 0 0 -1 16 20 Tm\n[<005C>] TJ\nEMC\n"), std::string::npos);
  EXPECT_EQ(count(all, "BDC"), 2u);
}

TEST(PdfGroups, DegenerateClipDrawsUnclippedAndBadTransformsSkip) {
  Scene s(100, 50);
  PathNode p;
  p.path = triangle();
  p.fill = Color{0, 0, 0, 255};
  // A clip of a single move encloses nothing, so the group is drawn unclipped.
  s.begin_group({}, ClipPath{{{Verb::MoveTo, {{{1, 1}}}}}, FillRule::NonZero}, 1.0f);
  s.push(p);
  s.end_group();
  s.begin_group({1, 0, 0, 1, 1e300, 0}, std::nullopt, 1.0f);  // finite, but not once narrowed
  s.push(p);
  s.end_group();
  s.begin_group({2, 0, 0, 2, 3, 4}, ClipPath{triangle(), FillRule::EvenOdd}, 0.5f);
  s.push(p);
  s.end_group();
  // Opacity -3 is treated as fully transparent, and the group is skipped.
  s.begin_group({}, std::nullopt, -3.0f);  // fully transparent: not drawn at all
  s.push(p);
  s.end_group();
  const Doc d = read(pdf::scene_to_pdf(s, {}));
  const std::string all = d.all_streams();
  // The first group's path, plus the third group's clip and path, each start at the triangle's
  // first point.
  EXPECT_EQ(count(all, "0 -5 m\n"), 3u);  // the clip and two drawings: the far-off and clear groups are skipped
  // The third group's even-odd clip gives the only clip operator; the degenerate clip writes none.
  EXPECT_EQ(count(all, "W* n\n"), 1u);
  EXPECT_EQ(count(all, "W n\n"), 0u);
  bool faded = false, clear = false;
  for (const auto& [id, dict] : d.dicts) {
    faded = faded || dict.find("/ca 0.5/CA 0.5>>") != std::string::npos;
    clear = clear || dict.find("/ca 0/CA 0>>") != std::string::npos;
  }
  EXPECT_TRUE(faded);
  // The transparent group must not even leave a zero-opacity graphics state behind.
  EXPECT_FALSE(clear);
}
