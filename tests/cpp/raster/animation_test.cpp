/*
 * Checks the GIF and APNG animation writers under pool::set_max_threads of 1 and 2: the bytes must
 * not change with the thread count, and of several failing frames the first in list order must set
 * the error. wave builds a scene of three stroked sine curves shifted by k, and too_deep nests
 * opacity groups until rendering refuses the frame. Each test resets the thread limit to 0 when it
 * ends.
 */
#include "raster/animation.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/pool.h"

using namespace inkweave;
using scene::Color;
using scene::PathNode;
using scene::Point;
using scene::Scene;

namespace {

std::unique_ptr<Scene> wave(int k, double w = 90, double h = 60) {
  auto s = std::make_unique<Scene>(w, h);
  for (int j = 0; j < 3; ++j) {
    std::vector<Point> pts;
    for (int i = 0; i < 200; ++i) pts.push_back({i * w / 199, h / 2 + h / 3 * std::sin(i * 0.05 + 0.3 * k + 2 * j)});
    PathNode n;
    n.path = scene::polyline_path(pts, false);
    scene::Stroke st;
    st.width = 2;
    st.color = Color{static_cast<std::uint8_t>(80 * j), 100, static_cast<std::uint8_t>(200 - 60 * j), 255};
    n.stroke = st;
    s->push(std::move(n));
  }
  return s;
}

// Opacity groups nested too deeply to paint: the render refuses the frame.
std::unique_ptr<Scene> too_deep(int levels) {
  auto s = std::make_unique<Scene>(1000, 1000);
  for (int i = 0; i < levels; ++i) s->begin_group({}, std::nullopt, 0.99f);
  for (int i = 0; i < levels; ++i) s->end_group();
  return s;
}

// Returns the ValueError message, or an empty string when f succeeds; other exception types
// propagate.
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ValueError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Animation, BytesDoNotDependOnThreadCountOrWindow) {
  // More frames than any window, some listed twice.
  std::vector<std::unique_ptr<Scene>> owned;
  std::vector<const Scene*> frames;
  for (int k = 0; k < 23; ++k) {
    owned.push_back(wave(k));
    frames.push_back(owned.back().get());
  }
  // Frame 3 is listed again, making 24 frames, which the size check below relies on.
  frames.push_back(frames[3]);
  std::vector<std::uint8_t> gif[2], apng[2];
  for (int t : {1, 2}) {
    pool::set_max_threads(static_cast<std::size_t>(t));
    gif[t - 1] = raster::scenes_to_gif(frames, 1.5, 4, true);
    apng[t - 1] = raster::scenes_to_apng(frames, 108, 1, 25, false);
  }
  pool::set_max_threads(0);
  EXPECT_EQ(gif[0], gif[1]);
  EXPECT_EQ(apng[0], apng[1]);
  EXPECT_GT(gif[0].size(), 24u * 100);
}

TEST(Animation, TheFirstFailingFrameInListOrderIsReported) {
  // The reference message comes from a 5000-level scene rendered alone.
  const auto lone = too_deep(5000);
  const std::string want =
      message_of([&] { raster::scenes_to_apng(std::vector<const Scene*>{lone.get()}, 72, 1, 1, true); });
  ASSERT_NE(want.find("groups nest too deeply"), std::string::npos);
  std::vector<std::unique_ptr<Scene>> owned;
  std::vector<const Scene*> frames;
  for (int k = 0; k < 12; ++k) {
    // Frame 5 is the first failing frame; odd frames 7, 9 and 11 fail too, with other depths, so
    // the message must match frame 5's even if a later frame fails first on another thread.
    owned.push_back(k == 5 ? too_deep(5000) : k > 5 && k % 2 ? too_deep(4000 + k) : wave(k, 1000, 1000));
    frames.push_back(owned.back().get());
  }
  for (int t : {1, 2}) {
    pool::set_max_threads(static_cast<std::size_t>(t));
    EXPECT_EQ(message_of([&] { raster::scenes_to_gif(frames, 0.05, 1, true); }), "") << "frames of 50 px paint fine";
    EXPECT_EQ(message_of([&] { raster::scenes_to_apng(frames, 72, 1, 1, true); }), want) << t;
  }
  pool::set_max_threads(0);
}
