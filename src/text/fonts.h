// The font registry: which face every text and math call draws with.
//
// Body text resolves against the host's fonts by an ordered preference of
// sans-serif families and falls back to the embedded Liberation Sans, so output
// is native where the preferred families exist and reproducible where none do.
// Module-wide state: the preference list, a cache of resolved body faces, the
// math font set (sans = Fira Math, stix = STIX Two Math), the once-built host
// database, fallback list and embedded math faces. Every function is safe to
// call from any thread; each global has its own lock or once-initialiser, and
// the body cache is always locked before the preference list, never after.
// A FontData handed out owns heap bytes that stay valid after preferences change.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scene/scene.h"

namespace inkweave::text {

using scene::FontData;

struct ResolvedFace {
  std::string family;  // the chosen face's first family name, or "Liberation Sans"
  FontData font;
};

// The faces the math engine works with; references into registry values that
// outlive the call that built it.
struct MathFontSet {
  const FontData* regular = nullptr;
  const FontData* italic = nullptr;
  const FontData* bold = nullptr;
  const FontData* bold_italic = nullptr;
  std::span<const FontData> fallbacks;
  const FontData* symbol = nullptr;
  const FontData* stix = nullptr;  // STIX Two Math when the set is "sans"; null when it is "stix"
  const FontData* math = nullptr;
  bool want_bold = false;
  bool want_italic = false;
  bool stix_fontset = false;
};

std::vector<std::string> default_sans_serif();
std::vector<std::string> get_sans_serif();
// A non-empty list is stored as given; an empty one restores the default.
// Either way every resolved body face is forgotten.
void set_sans_serif(std::vector<std::string> families);

// "sans" or "stix"; anything else throws ValueError and changes nothing.
void set_mathtext_fontset(std::string_view name);
std::string get_mathtext_fontset();

// Never fails: the embedded face of the asked style is the last resort.
ResolvedFace resolve_from_host(const std::vector<std::string>& families, bool bold, bool italic);
ResolvedFace resolve_body(bool bold, bool italic);
// Regular, bold, italic, bold italic.
std::array<FontData, 4> body_faces();
// "math" exactly gives the math face; any other selector a body face, bold when
// it contains "bold", italic when it contains "italic" or "oblique".
FontData font_for_kind(std::string_view selector);

FontData math_font();
const FontData& fira_math_font();
const FontData& stix_math_font();
const FontData& math_symbol_font();
// The active math face when first built, then the host fallback families that
// have a readable face, in order.
const std::vector<FontData>& fallback_faces();
// `math` and `faces` must outlive the result.
MathFontSet math_fonts(const FontData& math, const std::array<FontData, 4>& faces, std::string_view selector);

}  // namespace inkweave::text
