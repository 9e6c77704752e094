#include "raster/render.h"
#include "base/error.h"
namespace inkweave::raster {
std::vector<std::uint8_t> scene_to_png(const scene::Scene&, double, bool) { throw InternalError("not yet"); }
}
