// Conversions between 8-bit sRGB and linear sRGB, CIE XYZ (D65), CIELAB, Oklab,
// Oklch and CAM16-UCS, plus the CAM16-UCS colour difference. Pure functions of
// their arguments, safe from any thread. Byte results always come from
// unit_to_byte, so out-of-gamut colours are clipped per channel and NaN gives 0.
#pragma once
#include <array>
#include <cstdint>

namespace inkweave::color {

using Rgb8 = std::array<std::uint8_t, 3>;
using Vec3 = std::array<double, 3>;

// D65 white as XYZ with Y = 1.
inline constexpr Vec3 kWhiteD65{0.95047, 1.0, 1.08883};

// One channel: sRGB-encoded unit value to linear light and back (no clamping).
double srgb_decode(double c) noexcept;
double srgb_encode(double c) noexcept;
// Clamp to [0, 1], scale by 255, round halves away from zero; NaN gives 0.
std::uint8_t unit_to_byte(double c) noexcept;
// Normalises degrees into [0, 360); 360 after rounding and subnormals become 0.
double normalize_hue(double deg) noexcept;

Vec3 srgb_to_linear(Rgb8 rgb) noexcept;  // each channel clamped to [0, 1]
Rgb8 linear_to_srgb(Vec3 rgb) noexcept;
Vec3 srgb_to_xyz(Rgb8 rgb) noexcept;  // clamped to the white point's box
Rgb8 xyz_to_srgb(Vec3 xyz) noexcept;
Vec3 srgb_to_lab(Rgb8 rgb) noexcept;  // L* in [0, 100], a* and b* in [-128, 127]
Rgb8 lab_to_srgb(Vec3 lab) noexcept;
Vec3 srgb_to_oklab(Rgb8 rgb) noexcept;  // L in [0, 1]; a, b unclamped
Rgb8 oklab_to_srgb(Vec3 lab) noexcept;
Vec3 srgb_to_oklch(Rgb8 rgb) noexcept;  // L, chroma >= 0, hue degrees in [0, 360)
Rgb8 oklch_to_srgb(Vec3 lch) noexcept;  // negative chroma reads as 0
// CAM16-UCS (J', M', hue degrees) under fixed viewing conditions: D65 white,
// adapting luminance 40 cd/m2, background Y 20, average surround.
Vec3 srgb_to_cam16ucs(Rgb8 rgb) noexcept;
Rgb8 cam16ucs_to_srgb(Vec3 ucs) noexcept;
// Euclidean distance in (J', M' cos h, M' sin h).
double cam16ucs_distance(Rgb8 a, Rgb8 b) noexcept;
// The Cartesian form used by the distance, for callers that convert once and
// compare many times.
Vec3 cam16ucs_cartesian(Rgb8 rgb) noexcept;
double distance(const Vec3& a, const Vec3& b) noexcept;

}  // namespace inkweave::color
