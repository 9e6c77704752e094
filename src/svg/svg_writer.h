// The SVG writer: one finished scene as one SVG document. Paths stay paths in
// the scene's own coordinates, text stays text in the shaped fonts (embedded as
// Base64 web fonts), repeated markers become one definition plus references,
// and images become embedded PNG rasters sized by the export's dpi.
// Every function here only reads the scene; exports run on any thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace inkweave::svg {

// The whole document. A dpi that is not finite and positive embeds rasters at 200.
std::string scene_to_svg(const scene::Scene& scene, double dpi);

// The d attribute of a path in local coordinates, three decimals per number.
std::string path_data(const scene::Path& path);

// Standard Base64 with padding.
std::string base64(std::span<const std::uint8_t> data);

// An RGBA8 PNG (signature, IHDR, IDAT, IEND; no ancillary chunk). Throws
// ValueError when rgba is not width x height x 4 bytes.
std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height);

struct RasterSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const RasterSize&) const = default;
};

// The pixel size at which an image node is embedded in a vector document:
// enough pixels for dpi at the node's page size under ctm, never upsampled past
// one pixel per point nor beyond the source for an image with enough pixels,
// and at most 16000000 pixels even for extreme aspect ratios.
RasterSize embedded_raster_size(const scene::ImageNode& node, const scene::Transform& ctm, double dpi);

// ctm after entering a group whose transform is t.
scene::Transform compose(const scene::Transform& parent, const scene::Transform& t);

// The face `index` of a font file as a file of its own: a single-face file is
// returned whole; a member of a collection is copied out with its tables.
// Empty when the index or the collection's directory is not readable.
std::vector<std::uint8_t> standalone_face(std::span<const std::uint8_t> file, std::uint32_t index);

}  // namespace inkweave::svg
