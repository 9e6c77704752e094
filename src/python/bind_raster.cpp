// Animation exports: a list of scenes to animated GIF or animated PNG bytes.
#include <cstdint>
#include <vector>

#include "python/args.h"
#include "python/bindings.h"
#include "python/gil.h"
#include "python/scene_object.h"
#include "raster/animation.h"

namespace inkweave::py {
namespace {

// Copies the encoded bytes into a new bytes object. When allocation fails,
// PyBytes_FromStringAndSize returns null with the Python error set.
PyObject* to_bytes(const std::vector<std::uint8_t>& data) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()), static_cast<Py_ssize_t>(data.size()));
}

}  // namespace

// Encodes the given scenes as the frames of one GIF, with one delay_cs value for every frame.
// infinite defaults to true when it is not passed.
PyObject* py_raster_scenes_to_gif(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"scenes_to_gif()", {"scenes", "scale", "delay_cs", "infinite"}, 3};
    Args a(sig, args, nargs, kwnames);
    const std::vector<SceneRef> scenes = a.get<std::vector<SceneRef>>(0);
    const double scale = a.get<double>(1);
    // get is asked for a std::uint16_t, so the delay goes through Args' uint16 conversion before
    // it reaches the encoder.
    const auto delay_cs = a.get<std::uint16_t>(2);
    const bool infinite = a.get_or<bool>(3, true);
    // The borrows are taken while the GIL is still held, and they last until the function returns.
    // That covers the whole encode, which runs with the GIL released.
    const SharedBorrows borrows(scenes);
    const std::vector<std::uint8_t> gif =
        without_gil([&] { return raster::scenes_to_gif(borrows.scenes(), scale, delay_cs, infinite); });
    return to_bytes(gif);
  });
}

// Like the GIF export, but frames are sized by dpi, and the delay is given as the fraction
// delay_num over delay_den.
PyObject* py_raster_scenes_to_apng(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr Signature sig{"scenes_to_apng()", {"scenes", "dpi", "delay_num", "delay_den", "infinite"}, 4};
    Args a(sig, args, nargs, kwnames);
    const std::vector<SceneRef> scenes = a.get<std::vector<SceneRef>>(0);
    const double dpi = a.get<double>(1);
    const auto delay_num = a.get<std::uint16_t>(2);
    const auto delay_den = a.get<std::uint16_t>(3);
    const bool infinite = a.get_or<bool>(4, true);
    // As in the GIF export, the shared borrows are taken under the GIL and span the GIL-free
    // encode.
    const SharedBorrows borrows(scenes);
    const std::vector<std::uint8_t> png =
        without_gil([&] { return raster::scenes_to_apng(borrows.scenes(), dpi, delay_num, delay_den, infinite); });
    return to_bytes(png);
  });
}

}  // namespace inkweave::py
