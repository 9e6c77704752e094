// UTF-8 helpers shared by text handling and messages. Pure functions.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace inkweave {

// Decodes one UTF-8 sequence at s[i] (i < s.size()); returns the code point and
// advances i. Malformed bytes decode as U+FFFD one byte at a time.
char32_t next_code_point(std::string_view s, std::size_t& i);

void append_utf8(std::string& out, char32_t c);

// `text` in double quotes with backslash escapes for quotes, backslashes and
// control characters, as error messages show a word the caller gave.
std::string quote_escaped(std::string_view text);

}  // namespace inkweave
