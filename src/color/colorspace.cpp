// Colour-space conversions. Results must be reproducible to the byte, so every
// constant is the exact one the conversions are defined with, and operation
// order matters in places (the decode uses a fused multiply-add; the linear
// segment multiplies by the reciprocal of 12.92 rather than dividing).
//
// Conventions: bytes map to unit values by / 255; "linear" is linear-light sRGB
// in [0, 1]; XYZ is D65-relative with Y = 1 for white (CAM16 works on the same
// values scaled by 100). Hues are degrees, normalised into [0, 360).
//
// CAM16 follows the published forward model (CAT16 adaptation, post-adaptation
// compression, opponent dimensions) and its inverse. The +0.1 offsets of the
// compressed responses are left out: they cancel exactly in a, b and the
// achromatic signal, and the one place they do not cancel (the denominator of
// t) adds them back as 0.305. That keeps black free of 0/0.
#include "color/colorspace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace inkweave::color {
namespace {

// Degrees per radian and its reciprocal, used for every hue conversion in both directions.
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerDeg = 0.017453292519943295;

Vec3 mul(const double (&m)[3][3], const Vec3& v) noexcept {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The row sums are the white point's X, Y and Z in kWhiteD65 (Y to within rounding), so linear
// white (1, 1, 1) lands on the white point.
constexpr double kLinearToXyz[3][3] = {
    {0.4124564, 0.3575761, 0.1804375}, {0.2126729, 0.7151522, 0.0721750}, {0.0193339, 0.1191920, 0.9503041}};
// xyz_to_srgb applies this matrix with no clamping; unit_to_byte clips out-of-range linear values
// later.
constexpr double kXyzToLinear[3][3] = {
    {3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560}, {0.0556434, -0.2040259, 1.0572252}};

// Clamp that keeps NaN (std::clamp's result for NaN is unspecified in spirit).
double clamp_keep_nan(double v, double lo, double hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
// A lower bound only. As with clamp_keep_nan, NaN fails the comparison and comes back unchanged.
double at_least(double v, double lo) noexcept { return v < lo ? lo : v; }

Vec3 decode_bytes(Rgb8 rgb) noexcept {
  return {srgb_decode(rgb[0] / 255.0), srgb_decode(rgb[1] / 255.0), srgb_decode(rgb[2] / 255.0)};
}

// Every byte-producing conversion ends here, so results are clipped per channel by unit_to_byte.
Rgb8 encode_to_bytes(const Vec3& lin) noexcept {
  return {unit_to_byte(srgb_encode(lin[0])), unit_to_byte(srgb_encode(lin[1])), unit_to_byte(srgb_encode(lin[2]))};
}

Vec3 clamp_to_white(const Vec3& xyz) noexcept {
  return {clamp_keep_nan(xyz[0], 0.0, kWhiteD65[0]), clamp_keep_nan(xyz[1], 0.0, kWhiteD65[1]),
          clamp_keep_nan(xyz[2], 0.0, kWhiteD65[2])};
}

// ---- Oklab ----

Vec3 linear_to_oklab(const Vec3& c) noexcept {
  // std::cbrt accepts negative arguments, so out-of-gamut linear input still gives finite values.
  const double l = std::cbrt(0.4122214708 * c[0] + 0.5363325363 * c[1] + 0.0514459929 * c[2]);
  const double m = std::cbrt(0.2119034982 * c[0] + 0.6806995451 * c[1] + 0.1073969566 * c[2]);
  const double s = std::cbrt(0.0883024619 * c[0] + 0.2817188376 * c[1] + 0.6299787005 * c[2]);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Vec3 oklab_to_linear(const Vec3& lab) noexcept {
  const double l_ = lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2];
  const double m_ = lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2];
  const double s_ = lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2];
  const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

// ---- CAM16 ----

constexpr double kM16[3][3] = {
    {0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}};

// Everything that depends only on the (fixed) viewing conditions.
struct Cam16Conditions {
  // Terms computed once: the luminance adaptation fl and its fourth root, the background ratio n,
  // the exponent base z, the induction factors, the surround c and nc, and the achromatic response
  // of white aw.
  double fl, fl_root4, n, z, nbb, ncb, c, nc, aw, chroma_factor;
  Vec3 d_rgb;
  double inv_m16[3][3];

  // Worked numbers: k = 1 / 201, so k4 is negligible and fl is about 0.1 * cbrt(200), roughly
  // 0.585. n = 20 / 100 = 0.2, and z = 1.48 + sqrt(0.2), about 1.927.
  Cam16Conditions() noexcept {
    const Vec3 white{95.047, 100.0, 108.883};
    constexpr double la = 40.0, yb = 20.0, f = 1.0;
    c = 0.69;
    nc = 1.0;
    const double k = 1.0 / (5.0 * la + 1.0);
    const double k4 = k * k * k * k;
    fl = 0.2 * k4 * (5.0 * la) + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * la);
    fl_root4 = std::pow(fl, 0.25);
    n = yb / white[1];
    z = 1.48 + std::sqrt(n);
    nbb = ncb = 0.725 * std::pow(n, -0.2);
    chroma_factor = std::pow(1.64 - std::pow(0.29, n), 0.73);
    const double d = f * (1.0 - (1.0 / 3.6) * std::exp((-la - 42.0) / 92.0));
    const Vec3 rgb_w = mul(kM16, white);
    // Each cone channel is scaled so that the adapted white responds equally, blended with no
    // adaptation by d. With d = 1 each factor would be 100 / rgb_w[i].
    for (int i = 0; i < 3; ++i) d_rgb[i] = d * white[1] / rgb_w[i] + 1.0 - d;
    double resp[3];
    // aw uses the same weights as cam16_forward's achromatic signal, so any colour with white's
    // signal gets J = 100.
    for (int i = 0; i < 3; ++i) resp[i] = compress(d_rgb[i] * rgb_w[i]);
    aw = (2.0 * resp[0] + resp[1] + 0.05 * resp[2]) * nbb;
    invert(kM16, inv_m16);
  }

  // Post-adaptation compression, without the +0.1 offset (see the file comment).
  double compress(double v) const noexcept {
    // Works on |v| and restores the sign with copysign, so negative responses compress
    // symmetrically and zero stays zero. Magnitudes stay below 400.
    const double p = std::pow(fl * std::fabs(v) / 100.0, 0.42);
    return std::copysign(400.0 * p / (p + 27.13), v);
  }

  // Solves 400 p / (p + 27.13) = a for p, which gives p = 27.13 a / (400 - a). It then undoes the
  // power 0.42 and the fl / 100 scale. Example: a = 200 gives p = 27.13.
  double decompress(double v) const noexcept {
    const double a = std::fabs(v);
    // 400 is the asymptote of the compression: anything at or past it was an
    // unbounded response.
    const double base = a < 400.0 ? 27.13 * a / (400.0 - a) : std::numeric_limits<double>::infinity();
    return std::copysign(100.0 / fl * std::pow(base, 1.0 / 0.42), v);
  }

  // Inverse by cofactors. The cyclic shifts of rows and columns build each 2x2 minor with its sign
  // already in place. Swapping the roles of i and j transposes the result, giving the adjugate
  // divided by the determinant.
  static void invert(const double (&m)[3][3], double (&out)[3][3]) noexcept {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
        out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
      }
  }
};

// The function-local static is built on first use, and every later call shares that one object.
const Cam16Conditions& cam16() noexcept {
  static const Cam16Conditions conditions;  // thread-safe one-time initialisation
  return conditions;
}

double eccentricity(double h_rad) noexcept { return 0.25 * (std::cos(h_rad + 2.0) + 3.8); }

// XYZ scaled by 100 to (J, M, h degrees).
Vec3 cam16_forward(const Vec3& xyz100) noexcept {
  const Cam16Conditions& vc = cam16();
  const Vec3 rgb = mul(kM16, xyz100);
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = vc.compress(vc.d_rgb[i] * rgb[i]);
  // The opponent signals a and b give the hue angle and, through hypot, the magnitude inside t.
  const double a = r[0] - 12.0 * r[1] / 11.0 + r[2] / 11.0;
  const double b = (r[0] + r[1] - 2.0 * r[2]) / 9.0;
  const double h_rad = std::atan2(b, a);
  const double achromatic = (2.0 * r[0] + r[1] + 0.05 * r[2]) * vc.nbb;
  const double ratio = achromatic / vc.aw;
  // A ratio of 0 or below gives J = 0, instead of raising a non-positive number to a fractional
  // power.
  const double j = ratio > 0.0 ? 100.0 * std::pow(ratio, vc.c * vc.z) : 0.0;
  const double t =
      (50000.0 / 13.0 * vc.nc * vc.ncb * eccentricity(h_rad) * std::hypot(a, b)) / (r[0] + r[1] + 1.05 * r[2] + 0.305);
  const double chroma = std::pow(t, 0.9) * std::sqrt(j / 100.0) * vc.chroma_factor;
  return {j, chroma * vc.fl_root4, h_rad * kDegPerRad};
}

// (J, M, h degrees) to XYZ scaled by 100.
Vec3 cam16_inverse(double j, double m, double h_deg) noexcept {
  const Cam16Conditions& vc = cam16();
  // Inverts M = C fl^(1/4) and C = t^0.9 sqrt(J/100) chroma_factor. cam16ucs_to_srgb returns black
  // for J = 0 before calling this.
  const double chroma = m / vc.fl_root4;
  const double alpha = chroma / std::sqrt(j / 100.0);
  const double t = std::pow(alpha / vc.chroma_factor, 1.0 / 0.9);
  const double h_rad = h_deg * kRadPerDeg;
  // Inverts J = 100 (A / aw)^(c z) to recover the achromatic signal.
  const double achromatic = vc.aw * std::pow(j / 100.0, 1.0 / (vc.c * vc.z));
  const double p1 = eccentricity(h_rad) * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double p2 = achromatic / vc.nbb;
  const double hs = std::sin(h_rad), hc = std::cos(h_rad);
  // Closed form of the opponent dimensions from t, valid for t = 0 (grey) too.
  const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hc + 108.0 * t * hs);
  const double a = gamma * hc, b = gamma * hs;
  // Solves for the three compressed responses from p2, a and b. decompress and the division by
  // d_rgb then undo the forward adaptation before inv_m16 is applied.
  const double ra = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
  const double ga = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
  const double ba = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
  const Vec3 rgb{vc.decompress(ra) / vc.d_rgb[0], vc.decompress(ga) / vc.d_rgb[1], vc.decompress(ba) / vc.d_rgb[2]};
  return mul(vc.inv_m16, rgb);
}

}  // namespace

// Below the threshold the value lies on the linear segment. Above it, the fma forms (c + 0.055) /
// 1.055 with a single rounding.
double srgb_decode(double c) noexcept {
  if (c <= 0.04045) return c * 0.07739938080495357;
  return std::pow(std::fma(c, 1.0 / 1.055, 0.055 / 1.055), 2.4);
}

double srgb_encode(double c) noexcept {
  // Negative input takes the linear branch and stays negative, and input above 1 encodes above 1,
  // so callers clip afterwards. Example: 0.5 encodes to about 0.735.
  if (c <= 0.0031308) return 12.92 * c;
  return 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

std::uint8_t unit_to_byte(double c) noexcept {
  // Example: 0.5 scales to 127.5, and std::round takes the half away from zero, giving 128.
  if (!(c > 0.0)) return 0;  // NaN included
  if (c >= 1.0) return 255;
  return static_cast<std::uint8_t>(std::round(c * 255.0));
}

double normalize_hue(double deg) noexcept {
  // A floor-based remainder, so negative input wraps upward: -30 gives -30 - 360 * (-1) = 330.
  double h = deg - 360.0 * std::floor(deg / 360.0);
  // An input of -1e-20 gives 360 - 1e-20, which rounds to exactly 360.0 and is then mapped to 0.
  if (h >= 360.0 || (h != 0.0 && std::fpclassify(h) == FP_SUBNORMAL)) h = 0.0;
  return h;
}

Vec3 srgb_to_linear(Rgb8 rgb) noexcept {
  const Vec3 lin = decode_bytes(rgb);
  return {std::clamp(lin[0], 0.0, 1.0), std::clamp(lin[1], 0.0, 1.0), std::clamp(lin[2], 0.0, 1.0)};
}

Rgb8 linear_to_srgb(Vec3 rgb) noexcept { return encode_to_bytes(rgb); }

Vec3 srgb_to_xyz(Rgb8 rgb) noexcept { return clamp_to_white(mul(kLinearToXyz, decode_bytes(rgb))); }

Rgb8 xyz_to_srgb(Vec3 xyz) noexcept { return encode_to_bytes(mul(kXyzToLinear, xyz)); }

// XYZ is left unclamped here; the range limits are applied to L*, a* and b* instead.
Vec3 srgb_to_lab(Rgb8 rgb) noexcept {
  const Vec3 xyz = mul(kLinearToXyz, decode_bytes(rgb));
  const auto f = [](double t) {
    return t > 0.008856451679035631 ? std::cbrt(t) : t * 7.787037037037037 + 0.13793103448275862;
  };
  const double fx = f(xyz[0] / kWhiteD65[0]), fy = f(xyz[1]), fz = f(xyz[2] / kWhiteD65[2]);
  return {clamp_keep_nan(116.0 * fy - 16.0, 0.0, 100.0), clamp_keep_nan(500.0 * (fx - fy), -128.0, 127.0),
          clamp_keep_nan(200.0 * (fy - fz), -128.0, 127.0)};
}

Rgb8 lab_to_srgb(Vec3 lab) noexcept {
  // The factors 0.00862..., 0.002 and 0.005 are the reciprocals of the forward scales 116, 500 and
  // 200.
  const double fy = (lab[0] + 16.0) * 0.008620689655172414;
  const double fx = fy + lab[1] * 0.002;
  const double fz = fy - lab[2] * 0.005;
  const auto finv = [](double t) {
    // The threshold cubed is the forward threshold 0.008856, and the linear branch multiplies by
    // the reciprocal of the forward slope 7.787. Each branch therefore inverts its counterpart in
    // srgb_to_lab.
    return t > 0.20689655172413793 ? t * t * t : (t - 0.13793103448275862) * 0.12841854934601665;
  };
  const Vec3 xyz{kWhiteD65[0] * finv(fx), finv(fy), kWhiteD65[2] * finv(fz)};
  return xyz_to_srgb(xyz);
}

Vec3 srgb_to_oklab(Rgb8 rgb) noexcept {
  Vec3 lab = linear_to_oklab(decode_bytes(rgb));
  lab[0] = clamp_keep_nan(lab[0], 0.0, 1.0);
  return lab;
}

Rgb8 oklab_to_srgb(Vec3 lab) noexcept { return encode_to_bytes(oklab_to_linear(lab)); }

Vec3 srgb_to_oklch(Rgb8 rgb) noexcept {
  const Vec3 lab = srgb_to_oklab(rgb);
  const double chroma = at_least(std::hypot(lab[1], lab[2]), 0.0);
  // Adding pi to atan2(-b, -a) gives atan2(b, a) shifted into [0, 2 pi], so the degrees lie in [0,
  // 360]. normalize_hue then folds 360 to 0.
  const double hue = (std::atan2(-lab[2], -lab[1]) + std::numbers::pi) * kDegPerRad;
  return {lab[0], chroma, normalize_hue(hue)};
}

Rgb8 oklch_to_srgb(Vec3 lch) noexcept {
  // Negative chroma is treated as 0, so it cannot flip the hue by 180 degrees.
  const double chroma = at_least(lch[1], 0.0);
  const double h = lch[2] * kRadPerDeg;
  return oklab_to_srgb({lch[0], chroma * std::cos(h), chroma * std::sin(h)});
}

Vec3 srgb_to_cam16ucs(Rgb8 rgb) noexcept {
  Vec3 xyz = clamp_to_white(mul(kLinearToXyz, decode_bytes(rgb)));
  for (double& v : xyz) v *= 100.0;
  const Vec3 jmh = cam16_forward(xyz);
  // Example: J = 100 gives 170 / 1.7 = 100, so white keeps J' = 100. M' grows logarithmically with
  // M.
  const double jp = clamp_keep_nan(1.7 * jmh[0] / (1.0 + 0.007 * jmh[0]), 0.0, 100.0);
  const double mp = at_least(std::log(1.0 + 0.0228 * jmh[1]) / 0.0228, 0.0);
  return {jp, mp, normalize_hue(jmh[2])};
}

Rgb8 cam16ucs_to_srgb(Vec3 ucs) noexcept {
  // Solving J' = 1.7 J / (1 + 0.007 J) for J gives J' / (1.7 - 0.007 J'). M is recovered through
  // the exponential.
  const double j = at_least(ucs[0] / (1.7 - 0.007 * ucs[0]), 0.0);
  const double m = at_least((std::exp(0.0228 * ucs[1]) - 1.0) / 0.0228, 0.0);
  if (j == 0.0) return {0, 0, 0};
  Vec3 xyz = cam16_inverse(j, m, ucs[2]);
  for (double& v : xyz) v /= 100.0;
  return xyz_to_srgb(xyz);
}

Vec3 cam16ucs_cartesian(Rgb8 rgb) noexcept {
  const Vec3 u = srgb_to_cam16ucs(rgb);
  const double h = u[2] * kRadPerDeg;
  return {u[0], u[1] * std::cos(h), u[1] * std::sin(h)};
}

double distance(const Vec3& a, const Vec3& b) noexcept {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// Each call converts both colours afresh. To compare one colour against many, convert once with
// cam16ucs_cartesian and then call distance.
double cam16ucs_distance(Rgb8 a, Rgb8 b) noexcept { return distance(cam16ucs_cartesian(a), cam16ucs_cartesian(b)); }

}  // namespace inkweave::color
