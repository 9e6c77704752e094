// The orthographic 3D camera: data are normalised into the unit cube centred at
// the origin, then projected onto the screen plane spanned by u (right) and
// w (up), with the depth along v (towards the eye, larger is nearer).
// Pure functions, safe from any thread; nothing is validated, so a zero span
// or non-finite input gives infinities or NaN in the output.
#pragma once
#include <span>
#include <vector>

namespace inkweave::kernels {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct Camera {
  Vec3 v;  // view direction, from the scene centre towards the eye
  Vec3 u;  // screen right
  Vec3 w;  // screen up
};

// Elevation and azimuth in degrees. Looking straight down or up, u is +x.
Camera make_camera(double elev_deg, double azim_deg);

// Screen extent of the unit cube: min and max along u, then along w.
struct ScreenBox {
  double xmin, xmax, ymin, ymax;
};
ScreenBox cube_screen_bbox(double elev_deg, double azim_deg);

struct ProjectionParams {
  double elev_deg = 0, azim_deg = 0;
  double xmin = 0, xspan = 1, ymin = 0, yspan = 1, zmin = 0, zspan = 1;  // data cube per axis
  double ccx = 0, ccy = 0;  // device point where the cube's screen centre is drawn
  double scx = 0, scy = 0;  // screen centre of the cube, in cube_screen_bbox units
  double scale = 1;         // device units per screen unit
};

// Device coordinates (y down) and depth, parallel to the inputs.
struct Projected {
  std::vector<double> x, y, depth;
};

// Projects the first min(|xs|, |ys|, |zs|) vertices.
Projected project3d(std::span<const double> xs, std::span<const double> ys, std::span<const double> zs,
                    const ProjectionParams& p);

}  // namespace inkweave::kernels
