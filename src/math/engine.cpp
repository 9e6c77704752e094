// The parser walks an array of code points by index. Every reader takes the end
// of its range and stops there, so malformed input (unmatched braces, \sqrt[
// without "]", \begin without \end, a trailing backslash) ends a construct at
// the end of its range instead of reading past it. Choices for input that TeX
// would refuse:
// - "{" without "}" runs to the end of its range; a stray "}" is an ordinary character;
// - \sqrt[ without "]": the degree runs to the end of the range, the radicand is empty;
// - \begin without \end: the environment runs to the end of the range; a stray
//   \end (and a stray \right) consumes its argument and sets nothing;
// - ragged rows get empty cells; a final "\\" does not open an empty row;
// - a trailing backslash is set as an upright "\" and is not reported.
#include "math/engine.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/utf8.h"

namespace inkweave::math {
namespace {

// Selects the case of parse_command's switch that a known command name runs.
enum class Kind : std::uint8_t {
  Space,
  Symbol,
  BigOp,
  Function,
  OperatorName,
  Alphabet,
  Text,
  Frac,
  Binom,
  Sqrt,
  Left,
  Right,
  Accent,
  TextColor,
  ColorBox,
  Begin,
  End,
};

// A table entry. c is the code point for symbols and big operators, cls is the atom class of the
// resulting item, and factor and style are read only by spaces and alphabets.
struct Command {
  Kind kind;
  char32_t c = 0;
  AtomClass cls = AtomClass::Ord;
  float factor = 0;        // spaces: width in units of the size
  std::uint8_t style = 0;  // alphabets
};

using CommandTable = std::unordered_map<std::string_view, Command>;

// The table is built on first use in a function-local static, which C++ initialises exactly once
// even with concurrent callers. Its keys view string literals, so they outlive the table.
const CommandTable& commands() {
  static const CommandTable table = [] {
    CommandTable t;
    using AC = AtomClass;
    auto sym = [&](std::string_view n, char32_t c, AC cls) { t[n] = {Kind::Symbol, c, cls}; };
    // Widths are fractions of the current size. At size 10, \quad is 10 points wide, \, about 1.67
    // and \! about -1.67, which pulls neighbours closer.
    for (auto [n, f] : {std::pair<std::string_view, float>{" ", 0.25f},
                        {"!", -0.16667f},
                        {",", 0.16667f},
                        {":", 0.22222f},
                        {";", 0.27778f},
                        {"quad", 1.0f},
                        {"qquad", 2.0f}})
      t[n] = {Kind::Space, 0, AC::Ord, f};
    struct S {
      std::string_view n;
      char32_t c;
    };
    static constexpr S ord[] = {
        {"alpha", U'α'},         {"beta", U'β'},       {"gamma", U'γ'},     {"delta", U'δ'},
        {"epsilon", U'ε'},       {"varepsilon", U'ε'}, {"zeta", U'ζ'},      {"eta", U'η'},
        {"theta", U'θ'},         {"vartheta", U'ϑ'},   {"iota", U'ι'},      {"kappa", U'κ'},
        {"lambda", U'λ'},        {"mu", U'μ'},         {"nu", U'ν'},        {"xi", U'ξ'},
        {"omicron", U'ο'},       {"pi", U'π'},         {"varpi", U'ϖ'},     {"rho", U'ρ'},
        {"varrho", U'ϱ'},        {"sigma", U'σ'},      {"varsigma", U'ς'},  {"tau", U'τ'},
        {"upsilon", U'υ'},       {"phi", U'φ'},        {"varphi", U'ϕ'},    {"chi", U'χ'},
        {"psi", U'ψ'},           {"omega", U'ω'},      {"Gamma", U'Γ'},     {"Delta", U'Δ'},
        {"Theta", U'Θ'},         {"Lambda", U'Λ'},     {"Xi", U'Ξ'},        {"Pi", U'Π'},
        {"Sigma", U'Σ'},         {"Upsilon", U'Υ'},    {"Phi", U'Φ'},       {"Psi", U'Ψ'},
        {"Omega", U'Ω'},         {"infty", U'∞'},      {"nabla", U'∇'},     {"partial", U'∂'},
        {"aleph", U'ℵ'},         {"beth", U'ℶ'},       {"hbar", U'ℏ'},      {"hslash", U'ℏ'},
        {"ell", U'ℓ'},           {"wp", U'℘'},         {"Re", U'ℜ'},        {"Im", U'ℑ'},
        {"forall", U'∀'},        {"exists", U'∃'},     {"nexists", U'∄'},   {"emptyset", U'∅'},
        {"varnothing", U'∅'},    {"neg", U'¬'},        {"lnot", U'¬'},      {"angle", U'∠'},
        {"measuredangle", U'∡'}, {"prime", U'′'},      {"degree", U'°'},    {"top", U'⊤'},
        {"bot", U'⊥'},           {"Box", U'□'},        {"triangle", U'△'},  {"surd", U'√'},
        {"flat", U'♭'},          {"natural", U'♮'},    {"sharp", U'♯'},     {"clubsuit", U'♣'},
        {"diamondsuit", U'♢'},   {"heartsuit", U'♡'},  {"spadesuit", U'♠'}, {"checkmark", U'✓'},
    };
    // Ordinary symbols are set with the current alphabet style through styled_glyph_box, like
    // plain letters.
    for (const S& s : ord) sym(s.n, s.c, AC::Ord);
    static constexpr S bin[] = {
        {"pm", U'±'},
        {"mp", U'∓'},
        {"times", U'×'},
        {"div", U'÷'},
        {"cdot", U'⋅'},
        {"ast", U'∗'},
        {"star", U'⋆'},
        {"circ", U'∘'},
        {"bullet", U'∙'},
        {"oplus", U'⊕'},
        {"ominus", U'⊖'},
        {"otimes", U'⊗'},
        {"oslash", U'⊘'},
        {"odot", U'⊙'},
        {"cup", U'∪'},
        {"cap", U'∩'},
        {"uplus", U'⊎'},
        {"sqcup", U'⊔'},
        {"sqcap", U'⊓'},
        {"vee", U'∨'},
        {"lor", U'∨'},
        {"wedge", U'∧'},
        {"land", U'∧'},
        {"setminus", U'∖'},
        {"wr", U'≀'},
        {"amalg", U'⨿'},
        {"dagger", U'†'},
        {"ddagger", U'‡'},
        {"diamond", U'⋄'},
        {"triangleleft", U'◁'},
        {"triangleright", U'▷'},
        {"bigtriangleup", U'△'},
        {"bigtriangledown", U'▽'},
    };
    for (const S& s : bin) sym(s.n, s.c, AC::Bin);
    static constexpr S rel[] = {
        {"leq", U'≤'},
        {"le", U'≤'},
        {"geq", U'≥'},
        {"ge", U'≥'},
        {"neq", U'≠'},
        {"ne", U'≠'},
        {"ll", U'≪'},
        {"gg", U'≫'},
        {"equiv", U'≡'},
        {"sim", U'∼'},
        {"simeq", U'≃'},
        {"approx", U'≈'},
        {"cong", U'≅'},
        {"asymp", U'≍'},
        {"doteq", U'≐'},
        {"propto", U'∝'},
        {"prec", U'≺'},
        {"succ", U'≻'},
        {"preceq", U'⪯'},
        {"succeq", U'⪰'},
        {"in", U'∈'},
        {"notin", U'∉'},
        {"ni", U'∋'},
        {"owns", U'∋'},
        {"subset", U'⊂'},
        {"supset", U'⊃'},
        {"subseteq", U'⊆'},
        {"supseteq", U'⊇'},
        {"sqsubseteq", U'⊑'},
        {"sqsupseteq", U'⊒'},
        {"mid", U'∣'},
        {"parallel", U'∥'},
        {"perp", U'⊥'},
        {"vdash", U'⊢'},
        {"dashv", U'⊣'},
        {"models", U'⊨'},
        {"bowtie", U'⋈'},
        {"to", U'→'},
        {"rightarrow", U'→'},
        {"gets", U'←'},
        {"leftarrow", U'←'},
        {"leftrightarrow", U'↔'},
        {"Rightarrow", U'⇒'},
        {"Leftarrow", U'⇐'},
        {"Leftrightarrow", U'⇔'},
        {"longrightarrow", U'⟶'},
        {"longleftarrow", U'⟵'},
        {"Longrightarrow", U'⟹'},
        {"mapsto", U'↦'},
        {"hookleftarrow", U'↩'},
        {"hookrightarrow", U'↪'},
        {"uparrow", U'↑'},
        {"downarrow", U'↓'},
        {"updownarrow", U'↕'},
        {"nearrow", U'↗'},
        {"searrow", U'↘'},
        {"swarrow", U'↙'},
        {"nwarrow", U'↖'},
    };
    // Arrows are registered as relations, so they get relation spacing.
    for (const S& s : rel) sym(s.n, s.c, AC::Rel);
    sym("lceil", U'⌈', AC::Open);
    sym("lfloor", U'⌊', AC::Open);
    sym("langle", U'⟨', AC::Open);
    sym("rceil", U'⌉', AC::Close);
    sym("rfloor", U'⌋', AC::Close);
    sym("rangle", U'⟩', AC::Close);
    sym("ldots", U'…', AC::Punct);
    sym("dots", U'…', AC::Inner);
    sym("cdots", U'⋯', AC::Inner);
    sym("vdots", U'⋮', AC::Inner);
    sym("ddots", U'⋱', AC::Inner);
    static constexpr S ops[] = {
        {"sum", U'∑'},       {"prod", U'∏'},    {"coprod", U'∐'},   {"int", U'∫'},
        {"iint", U'∬'},      {"iiint", U'∭'},   {"oint", U'∮'},     {"bigcup", U'⋃'},
        {"bigcap", U'⋂'},    {"bigvee", U'⋁'},  {"bigwedge", U'⋀'}, {"bigoplus", U'⨁'},
        {"bigotimes", U'⨂'}, {"bigodot", U'⨀'}, {"biguplus", U'⨄'}, {"bigsqcup", U'⨆'},
    };
    // Big operators are always Op. parse_command chooses the display-sized glyph and the default
    // limits placement from the code point.
    for (const S& s : ops) t[s.n] = {Kind::BigOp, s.c, AC::Op};
    // Named functions are set upright from their own command name and count as operators, so
    // scripts on \lim or \max can become limits in display style.
    for (std::string_view n :
         {"ln",   "lg",   "Pr",   "sin",    "cos",    "tan",    "cot",    "sec",    "csc",    "log",   "exp", "lim",
          "max",  "min",  "sup",  "inf",    "det",    "gcd",    "deg",    "dim",    "hom",    "ker",   "arg", "sinh",
          "cosh", "tanh", "coth", "limsup", "liminf", "arcsin", "arccos", "arctan", "argmax", "argmin"})
      t[n] = {Kind::Function, 0, AC::Op};
    t["operatorname"] = {Kind::OperatorName, 0, AC::Op};
    for (auto [n, s] : {std::pair<std::string_view, std::uint8_t>{"mathrm", kStyleRoman},
                        {"mathbf", kStyleBold},
                        {"mathit", kStyleItalic},
                        {"mathbfit", kStyleBoldItalic},
                        {"mathbb", kStyleDoubleStruck},
                        {"mathcal", kStyleScript},
                        {"mathscr", kStyleScript},
                        {"mathfrak", kStyleFraktur},
                        {"mathsf", kStyleSans},
                        {"mathsfbf", kStyleSansBold},
                        {"mathtt", kStyleMono}})
      t[n] = {Kind::Alphabet, 0, AC::Ord, 0, s};
    t["text"] = {Kind::Text};
    // All three fraction names map to the same entry, so \tfrac and \dfrac are set exactly as
    // \frac is.
    t["frac"] = t["tfrac"] = t["dfrac"] = {Kind::Frac};
    t["binom"] = {Kind::Binom, 0, AC::Inner};
    t["sqrt"] = {Kind::Sqrt};
    t["left"] = {Kind::Left, 0, AC::Inner};
    t["right"] = {Kind::Right};
    for (std::string_view n : {"hat", "widehat", "check", "tilde", "widetilde", "acute", "grave", "breve", "bar",
                               "overline", "vec", "dot", "ddot"})
      t[n] = {Kind::Accent};
    t["textcolor"] = {Kind::TextColor};
    t["colorbox"] = {Kind::ColorBox};
    // \begin and \end enter as Begin and End; parse_environment finds the matching \end with
    // find_closing.
    t["begin"] = {Kind::Begin, 0, AC::Inner};
    t["end"] = {Kind::End};
    return t;
  }();
  return table;
}

// Delimiter names after \left and \right; 0 when the name is not one.
char32_t delimiter(std::u32string_view name) {
  // The single characters include ".", the empty delimiter. Any other single character gives 0,
  // and read_delim handles that case.
  if (name.size() == 1 && std::u32string_view(U"()[]{}|/.").find(name[0]) != std::u32string_view::npos) return name[0];
  static const std::pair<std::u32string_view, char32_t> named[] = {
      {U"vert", U'|'},    {U"Vert", U'‖'},      {U"lbrace", U'{'},     {U"rbrace", U'}'}, {U"langle", U'⟨'},
      {U"rangle", U'⟩'},  {U"lceil", U'⌈'},     {U"rceil", U'⌉'},      {U"lfloor", U'⌊'}, {U"rfloor", U'⌋'},
      {U"uparrow", U'↑'}, {U"downarrow", U'↓'}, {U"backslash", U'\\'},
  };
  for (const auto& [n, c] : named)
    if (n == name) return c;
  return 0;
}

// Only ASCII letters make up command names, so "\alphaβ" reads the name "alpha" followed by a
// separate β.
bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Encodes every code point as UTF-8. Non-ASCII characters are encoded too, not dropped.
std::string ascii(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// "f00", "#ff000080" ...: 3, 4, 6 or 8 hex digits after trimming and one "#".
std::optional<Color> parse_colour(std::u32string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  // Only one leading "#" is removed; "##f00" then fails on the remaining "#".
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  const std::size_t n = s.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  int v[8];
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = s[i];
    if (c >= '0' && c <= '9')
      v[i] = static_cast<int>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v[i] = static_cast<int>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v[i] = static_cast<int>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  // Alpha is opaque unless given. A shorthand digit is repeated by multiplying by 17: "f00" gives
  // 255, 0, 0, 255 and "#ff000080" gives 255, 0, 0, 128.
  std::uint8_t ch[4] = {0, 0, 0, 255};
  const bool shorthand = n <= 4;
  const std::size_t count = shorthand ? n : n / 2;
  for (std::size_t i = 0; i < count; ++i)
    ch[i] = static_cast<std::uint8_t>(shorthand ? v[i] * 17 : v[2 * i] * 16 + v[2 * i + 1]);
  return Color{ch[0], ch[1], ch[2], ch[3]};
}

// Only these ASCII characters get a class other than Ord. Letters, digits and every other
// character are ordinary atoms.
AtomClass char_class(char32_t c) {
  switch (c) {
    case '+':
    case '-':
    case '*': return AtomClass::Bin;
    case '=':
    case '<':
    case '>': return AtomClass::Rel;
    case '(':
    case '[': return AtomClass::Open;
    case ')':
    case ']':
    case '!': return AtomClass::Close;
    case ',':
    case ';': return AtomClass::Punct;
    default: return AtomClass::Ord;
  }
}

// limits uses the Item encoding: 0 puts scripts beside, 1 sets them as limits, 2 is automatic.
Item make_item(Layout&& box, AtomClass cls, std::uint8_t limits = 2) {
  Item it;
  it.box = std::move(box);
  it.cls = cls;
  it.limits = limits;
  return it;
}

}  // namespace

// The whole input is decoded once into text_, so every later reader indexes by code point and not
// by byte.
Engine::Engine(const MathFaces& faces, std::string_view utf8) : f_(faces) {
  text_.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) text_.push_back(next_code_point(utf8, i));
}

// The top-level list starts from a default ParseState with only the size set, and is assembled
// with the script-level flag off.
Layout Engine::layout(float size) {
  ParseState st;
  st.size = size;
  return assemble(parse_items(0, text_.size(), st), false, size);
}

std::u32string_view Engine::chars(std::size_t begin, std::size_t end) const {
  return std::u32string_view(text_).substr(begin, end - begin);
}

std::string Engine::utf8(std::size_t begin, std::size_t end) const { return ascii(chars(begin, end)); }

std::size_t Engine::skip_spaces(std::size_t pos, std::size_t end) const {
  while (pos < end && is_space(text_[pos])) ++pos;
  return pos;
}

// Three cases. A backslash at the end of the range gives an empty name, with next clipped to end.
// A non-letter gives a one-character name such as "," or "\". Otherwise the name is the longest
// letter run: "\alpha2" reads "alpha" and next points at "2".
Engine::Name Engine::read_command(std::size_t pos, std::size_t end) const {
  const std::size_t b = pos + 1;
  if (b >= end) return {b, b, std::min(b, end)};
  if (!is_letter(text_[b])) return {b, b + 1, b + 1};
  std::size_t e = b;
  while (e < end && is_letter(text_[e])) ++e;
  return {b, e, e};
}

// open must index a "{". An unmatched group returns end, which is why "{" without "}" runs to the
// end of its range. A backslash skips the next character, so "\{" and "\}" do not change the
// depth.
std::size_t Engine::matching_brace(std::size_t open, std::size_t end) const {
  int depth = 0;
  for (std::size_t i = open; i < end; ++i) {
    const char32_t c = text_[i];
    if (c == '\\') {
      ++i;  // an escaped brace does not count
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return end;
}

// An argument is the inside of a braced group, a whole command including its backslash, or one
// character. For "\frac12" the two arguments are "1" and "2"; for "\frac\alpha b" the first is
// "\alpha".
Engine::Arg Engine::read_arg(std::size_t pos, std::size_t end) const {
  pos = skip_spaces(pos, end);
  if (pos >= end) return {end, end, end};
  if (text_[pos] == '\\') {
    const Name n = read_command(pos, end);
    return {pos, n.next, n.next};
  }
  if (text_[pos] == '{') {
    const std::size_t close = matching_brace(pos, end);
    // When the group is unmatched close equals end, and the min keeps next from passing end.
    return {pos + 1, close, std::min(close + 1, end)};
  }
  return {pos, pos + 1, pos + 1};
}

// A missing delimiter and an unknown command name become ".", the empty delimiter. An unknown
// plain character is used as the delimiter itself.
Engine::Delim Engine::read_delim(std::size_t pos, std::size_t end) const {
  pos = skip_spaces(pos, end);
  if (pos >= end) return {'.', end};
  if (text_[pos] == '\\') {
    const Name n = read_command(pos, end);
    const std::u32string_view name = chars(n.begin, n.end);
    // "\|" is the double bar in TeX, as \Vert is.
    const char32_t c = name == U"|" ? U'\u2016' : delimiter(name);
    return {c ? c : U'.', n.next};
  }
  const char32_t c = delimiter(chars(pos, pos + 1));
  return {c ? c : text_[pos], pos + 1};
}

// From kMaxDepth on, the text is set literally as an upright run and not parsed, which bounds the
// recursion. st is a copy, so the depth increase reaches only nested groups.
Layout Engine::parse_group(std::size_t begin, std::size_t end, ParseState st) {
  if (st.depth >= kMaxDepth) return upright_run(f_, chars(begin, end), st.size);
  ++st.depth;
  return assemble(parse_items(begin, end, st), st.level > 0, st.size);
}

// Every branch advances i by at least one code point, because read_command's next is always past
// the backslash. That makes the loop end on any input.
std::vector<Item> Engine::parse_items(std::size_t begin, std::size_t end, ParseState st) {
  std::vector<Item> items;
  std::size_t i = begin;
  while (i < end) {
    const char32_t c = text_[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '\\') {
      const Name n = read_command(i, end);
      const std::u32string_view name = chars(n.begin, n.end);
      if (name.empty()) {  // a trailing backslash
        items.push_back(make_item(upright_run(f_, U"\\", st.size), AtomClass::Ord));
        i = n.next;
      } else if (name == U"limits" || name == U"nolimits") {
        // \limits and \nolimits change the item just before them and are ignored at the start of a
        // list.
        if (!items.empty()) items.back().limits = name == U"limits" ? 1 : 0;
        i = n.next;
      } else if (name == U"displaystyle") {
        // st is this call's copy, so a style switch holds only for the rest of this list and never
        // leaks out of the enclosing group.
        st.display = true;
        i = n.next;
      } else if (name == U"textstyle" || name == U"scriptstyle" || name == U"scriptscriptstyle") {
        st.display = false;
        i = n.next;
      } else {
        i = parse_command(i, end, st, items);
      }
    } else if (c == '^' || c == '_') {
      i = parse_scripts(i, end, st, items);
    } else if (c == '{') {
      const std::size_t close = matching_brace(i, end);
      items.push_back(make_item(parse_group(i + 1, close, st), AtomClass::Ord));
      // The min keeps the resume point within the range when the group is unmatched.
      i = std::min(close + 1, end);
    } else {
      // Hyphen and asterisk are shown as the minus sign and the asterisk operator, but their class
      // comes from the typed character, so both stay Bin.
      const char32_t shown = c == '-' ? U'\u2212' : c == '*' ? U'\u2217' : c;
      items.push_back(make_item(styled_glyph_box(f_, shown, st.style, st.size), char_class(c)));
      ++i;
    }
  }
  return items;
}

// The previous item becomes the nucleus; at the start of a list the nucleus is an empty Ord item.
std::size_t Engine::parse_scripts(std::size_t pos, std::size_t end, ParseState st, std::vector<Item>& items) {
  Item nucleus;
  if (!items.empty()) {
    nucleus = std::move(items.back());
    items.pop_back();
  }
  const ScriptState ss = script_state(f_, st.level, st.size);
  ParseState sst = st;
  sst.level = ss.level;
  sst.size = ss.size;
  sst.display = false;
  std::optional<Layout> sup, sub;
  std::size_t i = pos;
  // One superscript and one subscript join one atom in either order: "x^2_i" and "x_i^2" give the
  // same atom. In "x^2^3" the loop stops at the second "^", and the next call takes the scripted x
  // as its nucleus.
  while (i < end && (text_[i] == '^' || text_[i] == '_')) {
    std::optional<Layout>& slot = text_[i] == '^' ? sup : sub;
    if (slot) break;  // a second script of one kind starts a new scripted atom
    const Arg a = read_arg(i + 1, end);
    slot = parse_group(a.begin, a.end, sst);
    // Skipping spaces here lets "x^2 _i" still attach both scripts to x.
    i = skip_spaces(a.next, end);
  }
  // Scripts go above and below when limits was forced with \limits, or when it is automatic, the
  // nucleus is an operator and the style is display.
  const bool as_limits = nucleus.limits == 1 || (nucleus.limits == 2 && nucleus.cls == AtomClass::Op && st.display);
  Layout box = as_limits ? attach_limits(std::move(nucleus.box), std::move(sup), std::move(sub), f_, st.size)
                         : attach_scripts(f_, std::move(nucleus.box), std::move(sup), std::move(sub), st.size);
  items.push_back(make_item(std::move(box), nucleus.cls));
  return i;
}

std::size_t Engine::parse_command(std::size_t pos, std::size_t end, ParseState st, std::vector<Item>& out) {
  const Name n = read_command(pos, end);
  const std::u32string_view name32 = chars(n.begin, n.end);
  const std::string name = ascii(name32);
  const auto& table = commands();
  const auto found = table.find(name);
  if (found == table.end()) {
    // The unknown name is recorded in unknown_ and set upright without its backslash, so the text
    // stays visible.
    unknown_.push_back(name);
    out.push_back(make_item(upright_run(f_, name32, st.size), AtomClass::Ord));
    return n.next;
  }
  const Command& cmd = found->second;
  const float S = st.size;
  // Fractions use this script state for numerator and denominator. \sqrt computes its own with
  // script_child for the degree.
  ParseState script = st;
  {
    const ScriptState ss = script_state(f_, st.level, st.size);
    script.level = ss.level;
    script.size = ss.size;
    script.display = false;
  }
  switch (cmd.kind) {
    case Kind::Space: {
      Item it;
      // A space item has width only and no draws. Because it is transparent, it takes no
      // inter-atom spacing and is skipped as a neighbour.
      it.box.width = cmd.factor * S;
      it.transparent = true;
      out.push_back(std::move(it));
      return n.next;
    }
    case Kind::Symbol: out.push_back(make_item(styled_glyph_box(f_, cmd.c, st.style, S), cmd.cls)); return n.next;
    case Kind::BigOp: {
      // The range covers the integral signs, which includes \int, \iint, \iiint and \oint from the
      // table. Integrals default to scripts beside (0) instead of automatic limits.
      const bool integral = cmd.c >= 0x222B && cmd.c <= 0x2230;
      out.push_back(make_item(op_glyph(f_, cmd.c, st.display, S), AtomClass::Op, integral ? 0 : 2));
      return n.next;
    }
    case Kind::Function: out.push_back(make_item(upright_run(f_, name32, S), AtomClass::Op)); return n.next;
    case Kind::OperatorName: {
      const Arg a = read_arg(n.next, end);
      out.push_back(make_item(upright_run(f_, chars(a.begin, a.end), S), AtomClass::Op));
      return a.next;
    }
    case Kind::Alphabet: {
      const Arg a = read_arg(n.next, end);
      ParseState inner = st;
      inner.style = cmd.style;
      out.push_back(make_item(parse_group(a.begin, a.end, inner), AtomClass::Ord));
      return a.next;
    }
    case Kind::Text: {
      const Arg a = read_arg(n.next, end);
      out.push_back(make_item(text_run(f_, utf8(a.begin, a.end), S), AtomClass::Ord));
      return a.next;
    }
    case Kind::Frac:
    case Kind::Binom: {
      const Arg a = read_arg(n.next, end);
      const Arg b = read_arg(a.next, end);
      // Both parts are parsed at the script level and size. \frac gives an ordinary atom with a
      // rule; \binom gives an inner atom with no rule, wrapped in parentheses.
      Layout num = parse_group(a.begin, a.end, script);
      Layout den = parse_group(b.begin, b.end, script);
      const bool rule = cmd.kind == Kind::Frac;
      Layout frac = make_fraction(f_, std::move(num), std::move(den), rule, S);
      if (!rule) frac = make_delim(f_, std::move(frac), '(', ')', S);
      out.push_back(make_item(std::move(frac), rule ? AtomClass::Ord : AtomClass::Inner));
      return b.next;
    }
    case Kind::Sqrt: {
      std::optional<Layout> degree;
      std::size_t p = skip_spaces(n.next, end);
      // The degree runs to the first "]" with no brace nesting, so "\sqrt[{a]}]" ends the degree
      // after "{a". A missing "]" leaves close at end and the radicand empty.
      if (p < end && text_[p] == '[') {
        std::size_t close = p + 1;
        while (close < end && text_[close] != ']') ++close;
        const ScriptState cs = script_child(f_, st.level, S);
        ParseState dst = st;
        dst.level = cs.level;
        dst.size = cs.size;
        dst.display = false;
        degree = parse_group(p + 1, close, dst);
        p = std::min(close + 1, end);
      }
      const Arg a = read_arg(p, end);
      // The radicand keeps the current state; only the degree drops to the smaller script size.
      Layout radicand = parse_group(a.begin, a.end, st);
      out.push_back(make_item(make_radical(f_, std::move(radicand), std::move(degree), S), AtomClass::Ord));
      return a.next;
    }
    case Kind::Left: {
      const Delim left = read_delim(n.next, end);
      std::size_t body_end = end, next = end;
      char32_t right = '.';
      // The matching \right is found past nested \left pairs. Without one, the body runs to the
      // end of the range and the right delimiter stays ".".
      if (const auto close = find_closing(left.next, end, U"left", U"right")) {
        body_end = close->at;
        const Delim r = read_delim(close->name.next, end);
        right = r.c;
        next = r.next;
      }
      Layout body = parse_group(left.next, body_end, st);
      out.push_back(make_item(make_delim(f_, std::move(body), left.c, right, S), AtomClass::Inner));
      return next;
    }
    // A stray \right consumes its delimiter and adds nothing.
    case Kind::Right: return read_delim(n.next, end).next;
    case Kind::Accent: {
      const Arg a = read_arg(n.next, end);
      Layout base = parse_group(a.begin, a.end, st);
      out.push_back(make_item(accent(name, std::move(base), S), AtomClass::Ord));
      return a.next;
    }
    case Kind::TextColor:
    case Kind::ColorBox: {
      const Arg c = read_arg(n.next, end);
      const Arg b = read_arg(c.next, end);
      Layout body = parse_group(b.begin, b.end, st);
      const auto colour = parse_colour(chars(c.begin, c.end));
      // \textcolor only fills in a missing colour, so a colour set inside the body wins.
      if (colour && cmd.kind == Kind::TextColor) {
        if (!body.color) body.color = colour;  // an inner colour wins
      } else if (colour) {
        // The colour box copies the body's metrics, so the padding changes neither spacing nor
        // baseline. Example: size 10 gives m = 1, and a body 20 wide, 7 high and 2 deep gets a
        // background from (-1, -8) to (21, 3).
        const float m = 0.1f * S;
        Layout boxed;
        boxed.width = body.width;
        boxed.height = body.height;
        boxed.depth = body.depth;
        boxed.italic_correction = body.italic_correction;
        boxed.first_kern = body.first_kern;
        boxed.last_kern = body.last_kern;
        Draw bg = fill_draw(rect_path(-m, -(body.height + m), body.width + m, body.depth + m));
        bg.color = colour;
        // The background is added before the body is placed, so it paints underneath. With an
        // unreadable colour neither branch runs and the body is used unchanged.
        add_draw(boxed, std::move(bg));
        place(boxed, std::move(body), 0, 0);
        body = std::move(boxed);
      }
      out.push_back(make_item(std::move(body), AtomClass::Ord));
      return b.next;
    }
    case Kind::Begin: return parse_environment(n.next, end, st, out);
    // A stray \end consumes its name argument and adds nothing.
    case Kind::End: return read_arg(n.next, end).next;
  }
  return n.next;
}

// Only commands are inspected; braces are ignored. Each nested open adds one level, and a close at
// level 0 is the match. In "\left(\left[x\right]\right)", scanning after the first "(" steps over
// the inner pair and returns the outer \right.
std::optional<Engine::Closing> Engine::find_closing(std::size_t from, std::size_t end, std::u32string_view open,
                                                    std::u32string_view close) const {
  int nesting = 0;
  for (std::size_t i = from; i < end;) {
    if (text_[i] != '\\') {
      ++i;
      continue;
    }
    const Name m = read_command(i, end);
    const std::u32string_view mn = chars(m.begin, m.end);
    if (mn == open) {
      ++nesting;
    } else if (mn == close && nesting-- == 0) {
      return Closing{i, m};
    }
    // The max guarantees progress even when read_command returns a next that does not advance.
    i = std::max(m.next, i + 1);
  }
  return std::nullopt;
}

std::size_t Engine::parse_environment(std::size_t pos, std::size_t end, ParseState st, std::vector<Item>& out) {
  // The environment name is the first argument, for example "{pmatrix}".
  const Arg name_arg = read_arg(pos, end);
  const std::u32string_view env = chars(name_arg.begin, name_arg.end);
  const float S = st.size;
  // The body runs to the matching \end.
  std::size_t body_end = end, next = end;
  if (const auto close = find_closing(name_arg.next, end, U"begin", U"end")) {
    body_end = close->at;
    next = read_arg(close->name.next, end).next;
  }

  // Cells split at "&" and rows at "\\", only outside braces.
  struct Range {
    std::size_t begin, end;
  };
  std::vector<std::vector<Range>> rows(1);
  std::size_t cell = name_arg.next;
  int braces = 0;
  // The braces count is floored at zero, so a stray "}" cannot hide later separators.
  for (std::size_t k = name_arg.next; k < body_end;) {
    const char32_t c = text_[k];
    if (c == '{') {
      ++braces;
      ++k;
    } else if (c == '}') {
      braces = std::max(0, braces - 1);
      ++k;
    } else if (c == '&' && braces == 0) {
      rows.back().push_back({cell, k});
      cell = ++k;
    } else if (c == '\\') {
      // Whole commands are skipped, so "\&" never splits a cell. Only the two-character command
      // "\\" outside braces ends a row.
      const Name m = read_command(k, body_end);
      if (braces == 0 && m.end == m.begin + 1 && text_[m.begin] == '\\') {
        rows.back().push_back({cell, k});
        rows.emplace_back();
        cell = m.next;
      }
      k = std::max(m.next, k + 1);
    } else {
      ++k;
    }
  }
  // The text after the last separator always forms a final cell, so an empty body still yields one
  // row with one empty cell.
  rows.back().push_back({cell, body_end});
  // A final "\\" ends the last row rather than opening an empty one.
  if (rows.size() > 1 && rows.back().size() == 1 &&
      skip_spaces(rows.back()[0].begin, rows.back()[0].end) == rows.back()[0].end)
    rows.pop_back();

  // The widest row sets the column count. Short rows get no layouts for their missing cells, but
  // those columns still take width from other rows.
  std::size_t cols = 0;
  for (const auto& r : rows) cols = std::max(cols, r.size());
  std::vector<std::vector<Layout>> cells(rows.size());
  std::vector<float> col_w(cols, 0.0f), row_h(rows.size(), 0.0f), row_d(rows.size(), 0.0f);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (const Range& rg : rows[r]) cells[r].push_back(parse_group(rg.begin, rg.end, st));
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      col_w[c] = std::max(col_w[c], cells[r][c].width);
      row_h[r] = std::max(row_h[r], cells[r][c].height);
      row_d[r] = std::max(row_d[r], cells[r][c].depth);
    }
  }
  const float col_gap = 0.6f * S, row_gap = 0.35f * S, margin = 0.16f * S;
  float total_h = 0;
  // Heights, depths and gaps add up to the grid's full height. Two rows at size 10, each 7 high
  // and 3 deep, give 7 + 3 + 3.5 + 7 + 3 = 23.5.
  for (std::size_t r = 0; r < rows.size(); ++r) total_h += row_h[r] + row_d[r] + (r ? row_gap : 0.0f);
  const float axis = axis_height(f_, S);
  const bool cases = env == U"cases";
  Layout grid;
  // The grid is centred on the math axis. With axis 2.5 and total 23.5, height is 14.25 and depth
  // 9.25.
  grid.height = axis + total_h / 2;
  grid.depth = total_h / 2 - axis;
  float y = -grid.height;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // y starts at the top edge, and each row's baseline lies its own height below the previous
    // row's depth plus the row gap.
    y += (r ? row_gap : 0.0f) + row_h[r];
    float x = margin;
    for (std::size_t c = 0; c < cols; ++c) {
      if (c < cells[r].size()) {
        const float w = cells[r][c].width;
        // Cases are left-aligned in their columns; every other environment centres each cell in
        // its column width.
        place(grid, std::move(cells[r][c]), cases ? x : x + (col_w[c] - w) / 2, y);
      }
      x += col_w[c] + (c + 1 < cols ? col_gap : 0.0f);
    }
    y += row_d[r];
  }
  // The width is the same sum the placement loop walks, plus the margin on both sides.
  float width = 2 * margin;
  for (std::size_t c = 0; c < cols; ++c) width += col_w[c] + (c ? col_gap : 0.0f);
  grid.width = width;

  char32_t left = '.', right = '.';
  if (env == U"pmatrix")
    left = '(', right = ')';
  else if (env == U"bmatrix")
    left = '[', right = ']';
  else if (env == U"Bmatrix")
    left = '{', right = '}';
  else if (env == U"vmatrix")
    left = right = '|';
  else if (env == U"Vmatrix")
    left = right = U'‖';
  else if (cases)
    left = '{';
  // The grid is only wrapped when at least one side has a delimiter, so an unknown environment
  // name yields a bare grid.
  if (left != '.' || right != '.') grid = make_delim(f_, std::move(grid), left, right, S);
  out.push_back(make_item(std::move(grid), AtomClass::Inner));
  return next;
}

// The accent sits 0.05 of the size above the base's top and is 0.16 of the size tall, which is why
// the height grows by 0.21 of the size while width and depth stay those of the base.
Layout Engine::accent(std::string_view name, Layout&& base, float S) const {
  const float w = base.width, h = base.height;
  // The stroke width never falls below 0.7 points.
  const float lw = std::max(0.055f * S, 0.7f);
  const double yb = -(h + 0.05 * S), yt = yb - 0.16 * S, ym = (yb + yt) / 2, xm = w / 2.0;
  const bool wide = name == "bar" || name == "overline" || name == "vec" || name == "widehat" || name == "widetilde";
  // Wide accents span at least the base's width. Narrow ones take 0.9 of it, clamped between 0.3
  // and 0.66 of the size: at size 10 a base 5 wide gives a = 4.5.
  const double a = wide ? std::max<double>(w, 0.4 * S) : std::min(std::max(0.9 * w, 0.3 * S), 0.66 * S);
  const double xl = xm - a / 2, xr = xm + a / 2;
  Layout out;
  out.width = w;
  out.height = h + 0.21f * S;
  out.depth = base.depth;
  // The base is placed first, so every accent stroke paints after it.
  place(out, std::move(base), 0, 0);
  auto line = [&](std::initializer_list<scene::Point> pts) { add_draw(out, stroke_poly(pts, lw)); };
  auto square = [&](double cx, double cy) {
    const double r = 1.1 * lw;
    add_draw(out, fill_draw(rect_path(cx - r, cy - r, cx + r, cy + r)));
  };
  if (name == "hat" || name == "widehat")
    line({{xl, yb}, {xm, yt}, {xr, yb}});
  else if (name == "check")
    line({{xl, yt}, {xm, yb}, {xr, yt}});
  else if (name == "tilde" || name == "widetilde")
    line({{xl, ym}, {xl + a / 4, yt}, {xm, ym}, {xr - a / 4, yb}, {xr, ym}});
  else if (name == "acute")
    line({{xm - 0.28 * a, yb}, {xm + 0.28 * a, yt}});
  else if (name == "grave")
    line({{xm - 0.28 * a, yt}, {xm + 0.28 * a, yb}});
  else if (name == "breve")
    line({{xl, yt}, {xl + 0.22 * a, yb}, {xr - 0.22 * a, yb}, {xr, yt}});
  else if (name == "bar" || name == "overline")
    line({{xl, yb}, {xr, yb}});
  else if (name == "vec") {
    // The arrowhead's length is capped at 0.22 of the size, so a long \vec over a wide base keeps
    // a small head.
    const double k = std::min(0.34 * a, 0.22 * S), wing = 0.55 * 0.16 * S;
    line({{xl, ym}, {xr, ym}});
    line({{xr - k, ym - wing}, {xr, ym}, {xr - k, ym + wing}});
  } else if (name == "dot")
    square(xm, ym);
  else if (name == "ddot") {
    // The two dots sit 0.26 of the accent width either side of centre, each a filled square of
    // half-side 1.1 line widths.
    square(xm - 0.26 * a, ym);
    square(xm + 0.26 * a, ym);
  }
  return out;
}

}  // namespace inkweave::math
