// Text for XML documents (SVG bodies, XMP metadata). Characters that XML 1.0
// forbids, and malformed UTF-8, become U+FFFD one for one, so that positions
// given per character still line up with the characters.
#pragma once
#include <string>
#include <string_view>

namespace inkweave::codec {

// Element content or an attribute value: the four markup characters as
// entities, carriage return as a character reference (a parser would turn a
// literal one into a line feed), forbidden characters as U+FFFD.
void append_xml_text(std::string& out, std::string_view utf8);
std::string xml_text(std::string_view utf8);

// Text a viewer draws: as append_xml_text, but the control characters (C0 but
// for tab, line feed and carriage return, which a viewer shows as space
// anyway; DEL; C1) are written as spaces, one for one, so that they draw no
// ink, where a viewer would draw a replacement glyph or a box.
void append_xml_drawn_text(std::string& out, std::string_view utf8);

// Only the forbidden characters replaced; for text that is escaped by other
// rules afterwards (PDF strings).
std::string xml_safe(std::string_view utf8);

}  // namespace inkweave::codec
