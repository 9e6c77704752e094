// The font files linked into the module: four Liberation Sans body faces, the
// two math faces and the DejaVu Sans math-symbol subset. Read-only for the life
// of the process, so any thread may read them.
#pragma once
#include <cstdint>
#include <span>

namespace inkweave::text {

enum class EmbeddedFont {
  LiberationSansRegular,
  LiberationSansBold,
  LiberationSansItalic,
  LiberationSansBoldItalic,
  FiraMath,
  StixTwoMath,
  MathSymbols,
};

std::span<const std::uint8_t> embedded_font(EmbeddedFont which) noexcept;

}  // namespace inkweave::text
