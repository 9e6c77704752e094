// The TeX-like math parser: walks one math segment by index and lays every
// construct out the moment it is recognised (no token list, no syntax tree).
// Nothing is rejected: unknown commands are set as their own upright letters
// and remembered in order. Nesting (groups, scripts, fractions, roots, \left,
// environments, ...) is followed to kMaxDepth levels; a group deeper than that
// is set as its upright characters, so hostile input cannot exhaust the stack.
// An Engine belongs to one thread and lives for one segment.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "math/layout.h"

namespace inkweave::math {

inline constexpr int kMaxDepth = 256;

// Parsing state handed down by value; nothing of it leaks upwards.
struct ParseState {
  std::uint8_t style = kStyleDefault;
  std::uint8_t level = 0;
  float size = 0;
  bool display = false;
  int depth = 0;
};

class Engine {
 public:
  // `faces` must outlive the engine.
  Engine(const MathFaces& faces, std::string_view utf8);

  // The whole segment as one box at level 0, text style.
  Layout layout(float size);
  // Every command name the engine did not implement, in order, with repeats.
  const std::vector<std::string>& unknown_commands() const noexcept { return unknown_; }

  std::vector<Item> parse_items(std::size_t begin, std::size_t end, ParseState st);

 private:
  struct Name {
    std::size_t begin, end;  // the name after the backslash
    std::size_t next;
  };
  struct Arg {
    std::size_t begin, end, next;
  };
  struct Delim {
    char32_t c;
    std::size_t next;
  };

  Name read_command(std::size_t pos, std::size_t end) const;
  Arg read_arg(std::size_t pos, std::size_t end) const;
  Delim read_delim(std::size_t pos, std::size_t end) const;
  std::size_t skip_spaces(std::size_t pos, std::size_t end) const;
  // The command `close` ending a construct whose body starts at `from` (\left
  // ... \right, \begin ... \end), skipping nested open/close pairs: where its
  // backslash stands and its name; nothing when it is missing before `end`.
  struct Closing {
    std::size_t at;
    Name name;
  };
  std::optional<Closing> find_closing(std::size_t from, std::size_t end, std::u32string_view open,
                                      std::u32string_view close) const;
  // Position of the "}" closing the "{" at `open`, or `end` when it is unmatched.
  std::size_t matching_brace(std::size_t open, std::size_t end) const;

  // A range parsed and assembled as one box, or set upright past the depth limit.
  Layout parse_group(std::size_t begin, std::size_t end, ParseState st);
  // Returns the position after the command; `out` gets the item, if any.
  std::size_t parse_command(std::size_t pos, std::size_t end, ParseState st, std::vector<Item>& out);
  std::size_t parse_scripts(std::size_t pos, std::size_t end, ParseState st, std::vector<Item>& items);
  std::size_t parse_environment(std::size_t pos, std::size_t end, ParseState st, std::vector<Item>& out);
  Layout accent(std::string_view name, Layout&& base, float size) const;

  std::u32string_view chars(std::size_t begin, std::size_t end) const;
  std::string utf8(std::size_t begin, std::size_t end) const;

  const MathFaces& f_;
  std::u32string text_;
  std::vector<std::string> unknown_;
};

}  // namespace inkweave::math
