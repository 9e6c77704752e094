/*
 * Tests the UTF-8 helpers: decoding one code point at an offset, encoding one code point, and
 * quoting text with escapes.
 */
#include "base/utf8.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace inkweave;

namespace {

// The loop ends only because next_code_point moves i forward on every call, malformed bytes
// included.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
  return out;
}

}  // namespace

// Each byte of an overlong form, a surrogate or a value above U+10FFFF gives its own U+FFFD; a
// cut-short sequence gives one, and the byte that stopped it is read afresh.
TEST(Utf8, DecodesEveryLengthAndReplacesMalformedBytesOneAtATime) {
  const struct {
    std::string bytes;
    std::vector<char32_t> want;
  } cases[] = {
      {"a", {U'a'}},
      {"\xc3\xa9", {0xE9}},
      {"\xe2\x82\xac", {0x20AC}},
      {"\xf0\x9f\x98\x80", {0x1F600}},
      {"\x80", {0xFFFD}},                                      // a lone continuation byte
      {"\xc3", {0xFFFD}},                                      // cut short at the end
      {"\xc3(", {0xFFFD, U'('}},                               // cut short before an ASCII byte, which survives
      {"\xc0\xaf", {0xFFFD, 0xFFFD}},                          // overlong encoding of '/'
      {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // a surrogate
      {"\xf4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // beyond U+10FFFF
      {std::string("a\0b", 3), {U'a', 0, U'b'}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.want) << testing::PrintToString(c.bytes);
}

TEST(Utf8, EncodesWhatItDecodes) {
  // Each edge between encoded lengths: one to two bytes at 0x80, two to three at 0x800, three to
  // four at 0x10000, and the top code point.
  for (char32_t c : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFD},
                     char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string s;
    append_utf8(s, c);
    EXPECT_EQ(decode(s), std::vector<char32_t>{c}) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Utf8, QuotedWordsEscapeQuotesBackslashesAndControls) {
  EXPECT_EQ(quote_escaped("plain"), "\"plain\"");
  EXPECT_EQ(quote_escaped("a\"b\\c"), "\"a\\\"b\\\\c\"");
  const std::string shown = quote_escaped("tab\there\nline");
  EXPECT_EQ(shown.find('\t'), std::string::npos);
  EXPECT_EQ(shown.find('\n'), std::string::npos);
}
