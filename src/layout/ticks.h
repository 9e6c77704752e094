// The "nice" tick locator: ticks at the multiples of a step of 1, 2, 2.5 or 5
// times a power of ten, each value cleaned to 12 significant digits and labelled
// in fixed-point notation with one shared number of decimals. Pure functions,
// safe from any thread; nothing here throws except std::bad_alloc.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inkweave::layout {

struct Tick {
  double value;
  std::string label;
};

// A range that would need more ticks than this (a span that overflows, bounds
// beyond 2^53 steps from zero, an absurd max_ticks) is shown by its two ends.
inline constexpr std::uint64_t kMaxTicks = 100000;

// Ticks in increasing order for the range between vmin and vmax (either order).
// max_ticks below 2 counts as 2. One tick (the lower bound) when the bounds are
// equal or not finite; the two bounds when no multiple of the step lies between
// them or there would be more than kMaxTicks.
std::vector<Tick> nice_ticks(double vmin, double vmax, std::uint64_t max_ticks = 7);

// The step for a span divided into at most n - 1 intervals; 1.0 for a zero or
// non-finite span.
double nice_step(double span, std::uint64_t n);

// The fewest decimals (at most 17) that write the step exactly; 0 for a zero
// or non-finite step.
int label_decimals(double step);

// Fixed-point text with the given decimals, ties to even, never an exponent;
// "-0.00" and the like lose their sign; "inf", "-inf" and "NaN" for the rest.
std::string tick_label(double v, int decimals);

}  // namespace inkweave::layout
