// Animation export.
//
// Everything that depends only on the scene sizes is checked before any pixel
// is painted: each frame's raster size (and its size limit), the GIF size
// limit, then equal sizes. Frames are then rendered and encoded on the work
// pool with a bounded number in flight; each frame's encoded bytes are
// appended to the file in list order as soon as every frame before it is in,
// and its pixels are freed as soon as it is encoded. Peak memory is a window
// of frames plus the output, whatever the length of the list, and the bytes
// are those of encoding every frame one after the other.
//
// A frame may itself paint in bands and compress in slices on the same pool;
// the pool nests without deadlock. When frames fail, the failure of the first
// failing frame in list order is raised: frames before it all run, and no frame
// after a known failure is started.
#include "raster/animation.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/format.h"
#include "base/pool.h"
#include "codec/png_writer.h"
#include "raster/gif_writer.h"
#include "raster/quantize.h"
#include "raster/render.h"

namespace inkweave::raster {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Memory that frames in flight may take before fewer run at once.
constexpr std::uint64_t kWindowBytes = std::uint64_t{1} << 30;

std::string size_text(RasterSize s) { return std::to_string(s.width) + " x " + std::to_string(s.height); }

std::vector<RasterSize> frame_sizes(std::span<const scene::Scene* const> frames, double scale) {
  if (frames.empty()) throw ValueError("animation needs at least one frame");
  std::vector<RasterSize> sizes;
  sizes.reserve(frames.size());
  for (const scene::Scene* s : frames) sizes.push_back(raster_size(*s, scale));
  return sizes;
}

// The first frame whose size differs from frame 0's, if any.
std::optional<std::size_t> first_mismatch(const std::vector<RasterSize>& sizes) {
  for (std::size_t i = 1; i < sizes.size(); ++i)
    if (sizes[i].width != sizes[0].width || sizes[i].height != sizes[0].height) return i;
  return std::nullopt;
}

std::string mismatch_text(RasterSize want, RasterSize got) {
  return "every animation frame must be " + size_text(want) + " px, got " + size_text(got);
}

// Frames in flight: two per worker keep every core busy while results wait
// for their turn; very large frames run fewer at once.
std::size_t window_for(std::size_t frames, std::uint64_t bytes_per_frame) {
  const std::uint64_t by_threads = 2 * std::max<std::size_t>(1, pool::max_threads());
  const std::uint64_t by_memory =
      std::max<std::uint64_t>(1, kWindowBytes / std::max<std::uint64_t>(1, bytes_per_frame));
  return static_cast<std::size_t>(std::min<std::uint64_t>({by_threads, by_memory, frames}));
}

// Runs encode(i) for every frame on the pool with at most window frames in
// flight and calls append(i, bytes) for each, in list order, one at a time.
// Frame i + window starts only once frame i is appended, so at most window
// frames exist at once, in the ring slots i % window.
void run_frames(std::size_t n, std::size_t window, const std::function<Bytes(std::size_t)>& encode,
                const std::function<void(std::size_t, Bytes&&)>& append) {
  IW_CHECK(window >= 1, "frame window must hold a frame");
  std::mutex mutex;
  std::vector<std::optional<Bytes>> ready(window);
  std::size_t next_append = 0;
  std::size_t failed_at = n;  // lowest failing frame so far; guarded by mutex
  std::exception_ptr failure;
  pool::TaskGroup tasks;
  auto fail = [&](std::size_t i, std::exception_ptr e) {
    std::lock_guard lock(mutex);
    if (i < failed_at) {
      failed_at = i;
      failure = std::move(e);
    }
  };
  std::function<void(std::size_t)> start = [&](std::size_t i) {
    tasks.run([&, i] {
      {
        std::lock_guard lock(mutex);
        if (i > failed_at) return;
      }
      Bytes bytes;
      try {
        bytes = encode(i);
      } catch (...) {
        fail(i, std::current_exception());
        return;
      }
      std::size_t current = i;
      try {
        std::lock_guard lock(mutex);
        if (i > failed_at) return;
        ready[i % window] = std::move(bytes);
        while (next_append < failed_at && next_append < n && ready[next_append % window]) {
          current = next_append;
          Bytes done = std::move(*ready[current % window]);
          ready[current % window].reset();
          append(current, std::move(done));
          ++next_append;
          if (current + window < std::min(n, failed_at)) start(current + window);
        }
      } catch (...) {
        fail(current, std::current_exception());
      }
    });
  };
  for (std::size_t i = 0; i < std::min(window, n); ++i) start(i);
  tasks.wait();
  if (failure) std::rethrow_exception(failure);
  IW_CHECK(next_append == n, "an animation frame was not written");
}

void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::vector<std::uint8_t> scenes_to_gif(std::span<const scene::Scene* const> frames, double scale,
                                        std::uint16_t delay_cs, bool infinite) {
  const std::vector<RasterSize> sizes = frame_sizes(frames, scale);
  const RasterSize size = sizes[0];
  if (size.width >= 65536 || size.height >= 65536)
    throw ValueError("a GIF frame can be at most 65535 x 65535 px; this animation is " + size_text(size) +
                     ". Reduce the figure size or the dpi, or save an APNG (`.png`), which has no such limit.");
  if (const auto i = first_mismatch(sizes)) throw ValueError(mismatch_text(size, sizes[*i]));
  const auto w = static_cast<std::uint16_t>(size.width), h = static_cast<std::uint16_t>(size.height);

  Bytes out;
  gif::write_header(out, w, h, infinite);
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  run_frames(
      frames.size(), window_for(frames.size(), pixels * 5),
      [&](std::size_t i) {
        IndexedImage indexed;
        {
          const Pixmap pm = render(*frames[i], scale, false);
          IW_CHECK(pm.width == size.width && pm.height == size.height, "frame rendered at an unexpected size");
          // The page is opaque, so premultiplied bytes are the straight colours.
          indexed = quantize(pm.data);
        }
        Bytes bytes;
        gif::write_frame(bytes, indexed, w, h, delay_cs);
        return bytes;
      },
      [&](std::size_t, Bytes&& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
  gif::write_trailer(out);
  return out;
}

std::vector<std::uint8_t> scenes_to_apng(std::span<const scene::Scene* const> frames, double dpi,
                                         std::uint16_t delay_num, std::uint16_t delay_den, bool infinite) {
  if (!std::isfinite(dpi) || !(dpi > 0)) dpi = 72.0;
  const double scale = dpi / 72.0;
  const std::vector<RasterSize> sizes = frame_sizes(frames, scale);
  const RasterSize size = sizes[0];
  if (const auto i = first_mismatch(sizes))
    throw ValueError(mismatch_text(size, sizes[*i]) + " at frame " + std::to_string(*i));
  IW_CHECK(frames.size() <= 0x7FFFFFFFu, "too many frames for APNG sequence numbers");
  const std::uint64_t row_bytes = std::uint64_t{size.width} * 4;

  Bytes out(std::begin(codec::png::kSignature), std::end(codec::png::kSignature));
  codec::png::write_ihdr(out, size.width, size.height);
  codec::png::write_phys(out, saturate_u32(std::round(dpi / 0.0254)));
  Bytes chunk;
  put_u32(chunk, static_cast<std::uint32_t>(frames.size()));
  put_u32(chunk, infinite ? 0 : 1);
  codec::png::write_chunk(out, "acTL", chunk);
  std::uint32_t sequence = 0;
  run_frames(
      frames.size(), window_for(frames.size(), row_bytes * size.height * 2),
      [&](std::size_t i) {
        const Pixmap pm = render(*frames[i], scale, false);
        if (auto err = codec::png::check_frame_length(pm.data.size(), row_bytes, size.width, size.height, i))
          throw ValueError(*err);
        return codec::png::zlib_image_data(pm.data, row_bytes, size.height);
      },
      [&](std::size_t i, Bytes&& zlib) {
        chunk.clear();
        put_u32(chunk, sequence++);
        put_u32(chunk, size.width);
        put_u32(chunk, size.height);
        put_u32(chunk, 0);
        put_u32(chunk, 0);
        chunk.insert(chunk.end(),
                     {static_cast<std::uint8_t>(delay_num >> 8), static_cast<std::uint8_t>(delay_num),
                      static_cast<std::uint8_t>(delay_den >> 8), static_cast<std::uint8_t>(delay_den), 0, 0});
        codec::png::write_chunk(out, "fcTL", chunk);
        // Frame 0 is also the still image that readers without animation show.
        if (i == 0)
          codec::png::write_idat(out, zlib);
        else
          sequence = codec::png::write_fdat(out, sequence, zlib);
      });
  codec::png::write_chunk(out, "IEND", {});
  return out;
}

}  // namespace inkweave::raster
