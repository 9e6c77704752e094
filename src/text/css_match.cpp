#include "text/css_match.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace inkweave::text {
namespace {

// The candidates (indices into faces) whose value of `key` is the best one
// found by walking `order`, a list of acceptable values from most to least wanted.
template <class Key>
std::vector<std::size_t> keep_best(std::span<const FaceTraits> faces, const std::vector<std::size_t>& cand, Key key,
                                   std::span<const int> order) {
  for (int v : order) {
    std::vector<std::size_t> out;
    for (std::size_t i : cand)
      if (key(faces[i]) == v) out.push_back(i);
    if (!out.empty()) return out;
  }
  return {};
}

// Distinct values present, ordered by preference for a wanted value: the exact
// value, then values on the preferred side nearest first, then the other side
// nearest first.
std::vector<int> preference(const std::vector<int>& present, int want, bool prefer_lower) {
  std::vector<int> lower, higher;
  for (int v : present) (v < want ? lower : higher).push_back(v);
  std::vector<int> out;
  auto by_distance = [want](std::vector<int> v) {
    std::sort(v.begin(), v.end(), [want](int a, int b) {
      const int da = a > want ? a - want : want - a, db = b > want ? b - want : want - b;
      return da < db;
    });
    return v;
  };
  lower = by_distance(lower);
  higher = by_distance(higher);  // includes the exact value first when present
  if (prefer_lower) {
    if (!higher.empty() && higher.front() == want) out.push_back(want), higher.erase(higher.begin());
    out.insert(out.end(), lower.begin(), lower.end());
    out.insert(out.end(), higher.begin(), higher.end());
  } else {
    out.insert(out.end(), higher.begin(), higher.end());
    out.insert(out.end(), lower.begin(), lower.end());
  }
  return out;
}

}  // namespace

std::optional<std::size_t> css_match(std::span<const FaceTraits> faces, FaceTraits want) noexcept {
  if (faces.empty()) return std::nullopt;
  std::vector<std::size_t> cand(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) cand[i] = i;

  auto values = [&](auto key) {
    std::vector<int> v;
    for (std::size_t i : cand) {
      const int k = key(faces[i]);
      if (std::find(v.begin(), v.end(), k) == v.end()) v.push_back(k);
    }
    return v;
  };

  // Stretch: condensed-or-normal requests look narrower first, expanded ones wider first.
  {
    auto key = [](const FaceTraits& f) { return f.stretch; };
    const auto order = preference(values(key), want.stretch, want.stretch <= 5);
    cand = keep_best(faces, cand, key, order);
  }
  // Style: italic falls back to oblique then normal; oblique to italic then
  // normal; normal to oblique then italic.
  {
    auto key = [](const FaceTraits& f) { return static_cast<int>(f.style); };
    constexpr int N = static_cast<int>(FontStyle::Normal), I = static_cast<int>(FontStyle::Italic),
                  O = static_cast<int>(FontStyle::Oblique);
    static constexpr int kItalic[] = {I, O, N}, kOblique[] = {O, I, N}, kNormal[] = {N, O, I};
    const int* order = want.style == FontStyle::Italic    ? kItalic
                       : want.style == FontStyle::Oblique ? kOblique
                                                          : kNormal;
    cand = keep_best(faces, cand, key, std::span<const int>(order, 3));
  }
  // Weight: 400 to 500 look upwards to 500 first, then downwards, then above
  // 500; lighter requests look down first, bolder ones up first.
  {
    auto key = [](const FaceTraits& f) { return f.weight; };
    const auto present = values(key);
    std::vector<int> order;
    if (want.weight >= 400 && want.weight <= 500) {
      std::vector<int> up_to_500, below, above_500;
      for (int v : present) {
        if (v >= want.weight && v <= 500)
          up_to_500.push_back(v);
        else if (v < want.weight)
          below.push_back(v);
        else
          above_500.push_back(v);
      }
      std::sort(up_to_500.begin(), up_to_500.end());
      std::sort(below.begin(), below.end(), std::greater<>());
      std::sort(above_500.begin(), above_500.end());
      order = up_to_500;
      order.insert(order.end(), below.begin(), below.end());
      order.insert(order.end(), above_500.begin(), above_500.end());
    } else {
      order = preference(present, want.weight, want.weight < 400);
    }
    cand = keep_best(faces, cand, key, order);
  }
  if (cand.empty()) return std::nullopt;
  return cand.front();
}

}  // namespace inkweave::text
