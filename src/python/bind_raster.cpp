// Animation exports: a list of scenes to animated GIF or animated PNG bytes.
#include <cstdint>
#include <vector>

#include "python/args.h"
#include "python/bindings.h"
#include "python/gil.h"
#include "python/results.h"
#include "python/scene_object.h"
#include "raster/animation.h"

namespace inkweave::py {
constexpr auto kScenesToGif =
    module_function("scenes_to_gif", {{"scenes"}, {"scale"}, {"delay_cs"}, {"infinite", "True"}},
                    "Render each scene as one frame at scale pixels per point; an animated GIF as bytes.");

PyObject* py_raster_scenes_to_gif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kScenesToGif> a(args, nargs, kwnames);
    const std::vector<SceneRef> scenes = a.get<std::vector<SceneRef>>("scenes");
    const double scale = a.get<double>("scale");
    const auto delay_cs = a.get<std::uint16_t>("delay_cs");
    const bool infinite = a.get<bool>("infinite");
    const SharedBorrows borrows(scenes);
    const std::vector<std::uint8_t> gif =
        without_gil([&] { return raster::scenes_to_gif(borrows.scenes(), scale, delay_cs, infinite); });
    return result(Bytes{gif});
  });
}
constinit const Def kScenesToGifDef = make_def<kScenesToGif>(py_raster_scenes_to_gif);

constexpr auto kScenesToApng =
    module_function("scenes_to_apng", {{"scenes"}, {"dpi"}, {"delay_num"}, {"delay_den"}, {"infinite", "True"}},
                    "Render each scene as one frame at dpi; an animated PNG as bytes.");

PyObject* py_raster_scenes_to_apng(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const ArgsOf<kScenesToApng> a(args, nargs, kwnames);
    const std::vector<SceneRef> scenes = a.get<std::vector<SceneRef>>("scenes");
    const double dpi = a.get<double>("dpi");
    const auto delay_num = a.get<std::uint16_t>("delay_num");
    const auto delay_den = a.get<std::uint16_t>("delay_den");
    const bool infinite = a.get<bool>("infinite");
    const SharedBorrows borrows(scenes);
    const std::vector<std::uint8_t> png =
        without_gil([&] { return raster::scenes_to_apng(borrows.scenes(), dpi, delay_num, delay_den, infinite); });
    return result(Bytes{png});
  });
}
constinit const Def kScenesToApngDef = make_def<kScenesToApng>(py_raster_scenes_to_apng);

}  // namespace inkweave::py
