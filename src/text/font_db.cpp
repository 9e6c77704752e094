// Building the host font database.
//
// Discovery uses fontconfig with a configuration object of our own, so the
// process-wide default configuration (which other libraries in the process may
// use) is never touched. When fontconfig finds no configuration file, the usual
// font folders are walked instead and each font file is queried on its own. Matching is not fontconfig's: it is the CSS
// rule set of css_match, applied to the faces of one family.
#include "text/font_db.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "text/embedded.h"
#include "text/face_check.h"

namespace inkweave::text {
namespace {

// Files larger than this are not fonts anyone draws labels with; refusing them
// keeps a stray huge file in a font folder from being read into memory.
constexpr long long kMaxFontFileBytes = 1LL << 30;

int css_weight(double fc_weight) {
  const double ot = FcWeightToOpenTypeDouble(fc_weight);
  if (!(ot >= 1)) return 400;
  return static_cast<int>(std::lround(std::min(ot, 1000.0)));
}

// fontconfig widths are percentages; CSS stretch keywords 1 to 9 sit at 50,
// 62.5, 75, 87.5, 100, 112.5, 125, 150 and 200 percent.
int css_stretch(int fc_width) {
  static constexpr double kPercent[] = {50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
  int best = 5;
  double dist = 1e9;
  for (int i = 0; i < 9; ++i) {
    const double d = std::fabs(kPercent[i] - fc_width);
    if (d < dist) dist = d, best = i + 1;
  }
  return best;
}

// One face of fontconfig's listing as a database record; nothing for faces we
// cannot draw (named instances of variable fonts carry their instance number
// in the high bits of the index, and only the default instance is drawable
// without variations).
std::optional<FaceRecord> record_of(FcPattern* p) {
  FcChar8* path = nullptr;
  if (FcPatternGetString(p, FC_FILE, 0, &path) != FcResultMatch || !path) return std::nullopt;
  int index = 0;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  if (index < 0 || (index >> 16) != 0) return std::nullopt;
  FaceRecord face;
  face.path = reinterpret_cast<const char*>(path);
  face.index = static_cast<std::uint32_t>(index);
  FcChar8* family = nullptr;
  for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &family) == FcResultMatch; ++k)
    if (family) face.families.emplace_back(reinterpret_cast<const char*>(family));
  double weight = FC_WEIGHT_REGULAR;
  face.traits.weight = FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) == FcResultMatch ? css_weight(weight) : 400;
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(p, FC_SLANT, 0, &slant);
  face.traits.style = slant == FC_SLANT_ITALIC    ? FontStyle::Italic
                      : slant == FC_SLANT_OBLIQUE ? FontStyle::Oblique
                                                  : FontStyle::Normal;
  int width = FC_WIDTH_NORMAL;
  FcPatternGetInteger(p, FC_WIDTH, 0, &width);
  face.traits.stretch = css_stretch(width);
  return face;
}

void add_font_set(FontDatabase& db, const FcFontSet* set) {
  for (int i = 0; i < set->nfont; ++i)
    if (auto face = record_of(set->fonts[i])) db.add(std::move(*face));
}

// The host's configuration names the folders (and the caches fontconfig keeps
// for them, as every program using it does). False when there is none.
bool add_configured_faces(FontDatabase& db) {
  FcConfig* config = FcConfigCreate();
  if (!config) return false;
  FcChar8* file = FcConfigGetFilename(config, nullptr);
  const bool loaded = file && FcConfigParseAndLoad(config, file, FcFalse) && FcConfigBuildFonts(config);
  if (file) FcStrFree(file);
  if (loaded) {
    FcPattern* all = FcPatternCreate();
    FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
    if (FcFontSet* set = (all && wanted) ? FcFontList(config, all, wanted) : nullptr) {
      add_font_set(db, set);
      FcFontSetDestroy(set);
    }
    if (wanted) FcObjectSetDestroy(wanted);
    if (all) FcPatternDestroy(all);
  }
  FcConfigDestroy(config);
  return loaded;
}

bool looks_like_font_file(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

// Without a configuration the usual folders are walked and each font file is
// asked for its faces directly. Nothing is cached or written, and folders that
// cannot be read are skipped; links to folders are not followed, so a link
// loop cannot trap the walk.
void add_folder_faces(FontDatabase& db) {
  std::vector<std::string> dirs = {"/usr/share/fonts/", "/usr/local/share/fonts/"};
  if (const char* home = std::getenv("HOME"); home && *home) {
    dirs.push_back(std::string(home) + "/.fonts");
    dirs.push_back(std::string(home) + "/.local/share/fonts");
  }
  namespace fs = std::filesystem;
  for (const std::string& dir : dirs) {
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    std::vector<std::string> files;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_regular_file(type_ec) && looks_like_font_file(it->path())) files.push_back(it->path().string());
    }
    // Directory order is the file system's; sorting keeps the database the same
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      FcFontSet* set = FcFontSetCreate();
      if (!set) continue;
      int count = 0;
      FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(f.c_str()), static_cast<unsigned>(-1), nullptr, &count, set);
      add_font_set(db, set);
      FcFontSetDestroy(set);
    }
  }
}

void add_embedded_faces(FontDatabase& db) {
  struct Entry {
    EmbeddedFont font;
    int weight;
    FontStyle style;
  };
  static constexpr Entry kFaces[] = {
      {EmbeddedFont::LiberationSansRegular, 400, FontStyle::Normal},
      {EmbeddedFont::LiberationSansBold, 700, FontStyle::Normal},
      {EmbeddedFont::LiberationSansItalic, 400, FontStyle::Italic},
      {EmbeddedFont::LiberationSansBoldItalic, 700, FontStyle::Italic},
  };
  for (const Entry& e : kFaces) {
    const auto bytes = embedded_font(e.font);
    FaceRecord face;
    face.memory = freeze(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    face.families = {"Liberation Sans"};
    face.traits = {e.weight, e.style, 5};
    db.add(std::move(face));
  }
}

}  // namespace

const FaceRecord* FontDatabase::query(std::string_view family, FaceTraits want) const {
  std::vector<const FaceRecord*> members;
  std::vector<FaceTraits> traits;
  for (const FaceRecord& f : faces_)
    for (const std::string& name : f.families)
      if (name == family) {
        members.push_back(&f);
        traits.push_back(f.traits);
        break;
      }
  const auto best = css_match(traits, want);
  return best ? members[*best] : nullptr;
}

const FontDatabase& font_db() {
  static const FontDatabase* db = [] {
    auto* d = new FontDatabase;  // lives until the process ends, like every registry value
    if (!add_configured_faces(*d)) add_folder_faces(*d);
    add_embedded_faces(*d);
    return d;
  }();
  return *db;
}

std::optional<Bytes> load_face_bytes(const FaceRecord& face) {
  Bytes bytes;
  if (face.path.empty()) {
    if (!face.memory) return std::nullopt;
    bytes = freeze(std::vector<std::uint8_t>(face.memory->begin(), face.memory->end()));
  } else {
    std::FILE* f = std::fopen(face.path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<std::uint8_t> data;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && size <= kMaxFontFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
      data.resize(static_cast<std::size_t>(size));
      // A file that shrank since it was measured reads short: refused as unreadable.
      ok = std::fread(data.data(), 1, data.size(), f) == data.size();
    }
    std::fclose(f);
    if (!ok) return std::nullopt;
    bytes = freeze(std::move(data));
  }
  if (!valid_face(*bytes, face.index)) return std::nullopt;
  return bytes;
}

}  // namespace inkweave::text
