// Pieces of the PDF writer shared between its files: the object store that
// serialises the document, number and string syntax, and embedded fonts.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scene/scene.h"

namespace inkweave::pdf::detail {

// Appends a real in PDF syntax: never an exponent, at most `decimals`
// decimals (three: a thousandth of a point; colour bytes still read back
// exactly), no trailing zeros ("12.5", "-3", "0.001"). The value must be finite.
void append_real(std::string& out, double v, int decimals = 3);

// A value whose 32-bit value matters on its own (a transform coefficient, a
// stroke width, a font size): as append_real when that reads back to v, else
// with as many decimals as it takes.
void append_exact_real(std::string& out, float v);

// A PDF text string: literal with escapes when every character is ASCII,
// else UTF-16BE with a byte-order mark in hex.
std::string text_string(std::string_view utf8);

// Objects numbered from 1, each either a plain body or a stream; written with
// a classic cross-reference table.
class ObjectStore {
 public:
  int reserve() {
    objects_.emplace_back();
    return static_cast<int>(objects_.size());
  }
  void set(int id, std::string body) { objects_[id - 1] = std::move(body); }
  // dict holds the entries without the brackets and without /Length and /Filter.
  void set_stream(int id, std::string dict, std::span<const std::uint8_t> data, bool compress);
  void set_stream(int id, std::string dict, std::string_view data, bool compress) {
    set_stream(id, std::move(dict),
               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
               compress);
  }
  std::vector<std::uint8_t> finish(int root, std::optional<int> info) const;

 private:
  std::vector<std::string> objects_;
};

// One embedded font: which glyphs the document draws and the text each stands
// for. Glyph codes in content streams are the font's own glyph ids for
// TrueType outlines; CFF subsets renumber their glyphs, so their codes are
// known once every glyph is registered.
class FontResource {
 public:
  // Throws an internal failure "invalid font data" when the face cannot be read.
  FontResource(const scene::FontData& font, int number);
  ~FontResource();
  FontResource(const FontResource&) = delete;
  FontResource& operator=(const FontResource&) = delete;

  // Registers a glyph and the text it stands for; the first text given for a
  // glyph is the one the text layer maps it to.
  void use(std::uint16_t gid, std::string_view text);
  // Subsets the font; after it code() and width() answer.
  void prepare();
  std::uint16_t code(std::uint16_t gid) const;
  // The text the Unicode map gives for a glyph (empty when none).
  const std::string& mapped_text(std::uint16_t gid) const;
  // Advance in thousandths of an em.
  double width(std::uint16_t gid) const;
  const std::string& name() const { return resource_name_; }
  // Writes the Type0 font and its parts; returns the font dictionary's id.
  int write(ObjectStore& store) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string resource_name_;
};

}  // namespace inkweave::pdf::detail
