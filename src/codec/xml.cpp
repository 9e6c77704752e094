/*
 * Escapes UTF-8 text for XML one code point at a time. Printable ASCII is copied a byte at a time,
 * with the markup characters turned into entities. Any other byte is decoded and re-encoded, and
 * code points outside the XML 1.0 ranges become U+FFFD.
 */
#include "codec/xml.h"

#include "base/utf8.h"

namespace inkweave::codec {
namespace {

// Tab, line feed, carriage return and every code point from space upward, except surrogates,
// U+FFFE, U+FFFF and anything past U+10FFFF.
bool xml_allowed(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

namespace {

void append_escaped(std::string& out, std::string_view text, bool controls_as_space) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {  // the common case, a byte at a time
      switch (b) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    const char32_t c = next_code_point(text, i);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // Carriage return is tested first, so it becomes a reference in both modes. C1 controls pass
    // xml_allowed and are written unchanged unless controls_as_space is set.
    if (c == 0x0D)
      out += "&#13;";
    else if (controls_as_space && control && c != 0x09 && c != 0x0A)
      out += ' ';
    else
      append_utf8(out, xml_allowed(c) ? c : 0xFFFD);
  }
}

}  // namespace

void append_xml_text(std::string& out, std::string_view text) { append_escaped(out, text, false); }

void append_xml_drawn_text(std::string& out, std::string_view text) { append_escaped(out, text, true); }

std::string xml_text(std::string_view text) {
  std::string out;
  append_xml_text(out, text);
  return out;
}

std::string xml_safe(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    append_utf8(out, xml_allowed(c) ? c : 0xFFFD);
  }
  return out;
}

}  // namespace inkweave::codec
