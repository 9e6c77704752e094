// The host font database: every face the host's fontconfig set-up names (or,
// without a configuration, the usual font folders), plus the four embedded
// Liberation Sans faces. Built once, on first use, never refreshed; read-only
// afterwards, so any thread may query it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "text/css_match.h"

namespace inkweave::text {

struct FaceRecord {
  std::string path;  // the file, or empty for a face held in memory
  Bytes memory;      // the bytes of an in-memory face
  std::uint32_t index = 0;
  std::vector<std::string> families;  // every family name, first = the primary name
  FaceTraits traits;
};

class FontDatabase {
 public:
  void add(FaceRecord face) { faces_.push_back(std::move(face)); }
  // The best face of the family (names compared byte for byte) by the CSS rules.
  const FaceRecord* query(std::string_view family, FaceTraits want) const;
  const std::vector<FaceRecord>& faces() const noexcept { return faces_; }

 private:
  std::vector<FaceRecord> faces_;
};

// The process-wide database, built on the first call.
const FontDatabase& font_db();

// The bytes of a face, read whole from its file or copied from memory; nothing
// when the file cannot be read or does not hold a face that the shaper and the
// outline reader can open safely.
std::optional<Bytes> load_face_bytes(const FaceRecord& face);

}  // namespace inkweave::text
