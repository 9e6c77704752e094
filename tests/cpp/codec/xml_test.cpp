/*
 * Checks that xml_text and append_xml_drawn_text escape the same markup, replace invalid or
 * forbidden bytes with U+FFFD per byte, and escape a carriage return as a character reference,
 * while the drawn form turns control characters into one space each.
 */
#include "codec/xml.h"

#include <string>

#include <gtest/gtest.h>

using namespace inkweave;

TEST(XmlText, MarkupIsEscapedHoweverItIsSpelled) {
  const struct {
    // in is the raw input; text and drawn are the expected outputs of the two functions.
    std::string in, text, drawn;
  } cases[] = {
      {"a<b & \"c\" > 'd'", "a&lt;b &amp; &quot;c&quot; &gt; 'd'", "a&lt;b &amp; &quot;c&quot; &gt; 'd'"},
      {"\xc0\xbc", "\xef\xbf\xbd\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd"},  // an overlong '<' is not a '<'
      {"cr\r", "cr&#13;", "cr&#13;"},
      {"\x01\x7f\xc2\x85", "\xef\xbf\xbd\x7f\xc2\x85", "   "},  // controls: forbidden ones replaced, or drawn as spaces
      {"tab\tlf\n", "tab\tlf\n", "tab\tlf\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec::xml_text(c.in), c.text) << c.in;
    std::string drawn;
    codec::append_xml_drawn_text(drawn, c.in);
    EXPECT_EQ(drawn, c.drawn) << c.in;
  }
}
