// The PDF writer: one finished scene as a one-page PDF document with real,
// selectable text in subset-embedded fonts, vector paths, embedded rasters
// sized by the export's dpi and, when tagged, one Figure structure element
// with alternate text and document metadata. Only reads the scene; exports
// run on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace inkweave::pdf {

struct PdfOptions {
  bool tagged = false;
  std::optional<std::string> title;  // used only when tagged
  std::optional<std::string> alt;    // used only when tagged; "figure" when absent
  double dpi = 200.0;
};

// Throws ValueError "figure size must be positive, got {w} x {h} pt" when the
// page size, narrowed to 32 bits, is not positive and finite; an internal
// failure "invalid font data" for a face that cannot be read.
std::vector<std::uint8_t> scene_to_pdf(const scene::Scene& scene, const PdfOptions& options);

}  // namespace inkweave::pdf
