/*
 * Checks the camera and projection kernels. make_camera must give an orthonormal basis (v, u, w)
 * for any elevation and azimuth in degrees, keep u horizontal, and snap u to +x near vertical
 * views. cube_screen_bbox must leave its infinite starting bounds untouched when given a NaN
 * angle. project3d must give no points for an empty input, and as many points as the shortest
 * coordinate vector when the lengths differ.
 */
#include "kernels/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace inkweave::kernels {
namespace {

// Plain dot product: a·a = 1 tests unit length and a·b = 0 tests a right angle between the camera
// axes.
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(Camera, BasisIsOrthonormalForEveryView) {
  // Elevation and azimuth pairs in degrees, including a nearly vertical view, an azimuth of two
  // full turns (720) and one past a half turn (190).
  const double angles[][2] = {{0, 0}, {30, -60}, {90, 0}, {-90, 15}, {89.999, 45}, {45, 720}, {-30, 190}};
  for (const auto& a : angles) {
    const Camera c = make_camera(a[0], a[1]);
    EXPECT_NEAR(dot(c.v, c.v), 1, 1e-12) << a[0] << ", " << a[1];
    EXPECT_NEAR(dot(c.u, c.u), 1, 1e-12) << a[0] << ", " << a[1];
    EXPECT_NEAR(dot(c.w, c.w), 1, 1e-12) << a[0] << ", " << a[1];
    EXPECT_NEAR(dot(c.u, c.v), 0, 1e-12) << a[0] << ", " << a[1];
    EXPECT_NEAR(dot(c.w, c.v), 0, 1e-12) << a[0] << ", " << a[1];
    EXPECT_NEAR(dot(c.u, c.w), 0, 1e-12) << a[0] << ", " << a[1];
    // Checked exactly rather than within a tolerance, so u.z must be a true zero for every view.
    EXPECT_EQ(c.u.z, 0) << "right stays horizontal";
  }
}

TEST(Camera, FrontAndTopViews) {
  // At elevation 0 the view axis v is +x, with u = +y and w = +z; at elevation 90 v turns to +z, w
  // to +y and u to +x.
  const struct {
    double elev, azim;
    Vec3 v, u, w;
  } cases[] = {{0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {90, 0, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};
  for (const auto& c : cases) {
    const Camera cam = make_camera(c.elev, c.azim);
    for (const auto& [got, want] : {std::pair{cam.v, c.v}, std::pair{cam.u, c.u}, std::pair{cam.w, c.w}}) {
      EXPECT_NEAR(got.x, want.x, 1e-15);
      EXPECT_NEAR(got.y, want.y, 1e-15);
      EXPECT_NEAR(got.z, want.z, 1e-15);
    }
  }
}

// Within about 6e-5 degrees of vertical the horizontal right direction is too
// short to normalise reliably, so the camera snaps it to +x.
TEST(Camera, NearVerticalViewsSnapRightToX) {
  // Covers 90.0 itself and elevations just inside the snap zone above and below the horizon.
  for (const double elev : {89.9999999, -89.9999999, 90.0}) {
    const Camera c = make_camera(elev, 45);
    EXPECT_EQ(c.u.x, 1) << elev;
    EXPECT_EQ(c.u.y, 0) << elev;
  }
}

TEST(CubeScreenBbox, NanNeverReplacesTheRunningBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  // With a NaN angle no comparison succeeds, so the minimums stay at +inf and the maximums at
  // -inf.
  const ScreenBox b = cube_screen_bbox(std::nan(""), 0);
  EXPECT_EQ(b.xmin, inf);
  EXPECT_EQ(b.xmax, -inf);
  EXPECT_EQ(b.ymin, inf);
  EXPECT_EQ(b.ymax, -inf);
}

TEST(Project3d, EmptyAndUnevenInputs) {
  const std::vector<double> three{0, 1, 2}, none;
  ProjectionParams p;
  EXPECT_TRUE(project3d(none, three, three, p).x.empty());
  // Lengths 3, 5 and 4: every output vector follows the shortest input, 3.
  const Projected out = project3d(three, std::vector<double>{0, 1, 2, 3, 4}, std::vector<double>{0, 1, 2, 3}, p);
  EXPECT_EQ(out.x.size(), 3u);
  EXPECT_EQ(out.y.size(), 3u);
  EXPECT_EQ(out.depth.size(), 3u);
}

}  // namespace
}  // namespace inkweave::kernels
