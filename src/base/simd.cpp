#include "base/simd.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "base/simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace inkweave::simd::HWY_NAMESPACE {
const char* target_here() { return hwy::TargetName(HWY_TARGET); }
}  // namespace inkweave::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace inkweave::simd {
namespace {

HWY_EXPORT(target_here);

std::string lower(const char* s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void apply_cap(const char* wanted) {
  std::string name = lower(wanted);
  if (name == "avx512") name = "avx3";
  // The portable fallback is one or the other, by the compiler's baseline.
  const bool fallback = name == "scalar" || name == "emu128";
  for (std::int64_t t : available_targets()) {
    const std::string here = lower(hwy::TargetName(t));
    if (here != name && !(fallback && (here == "scalar" || here == "emu128"))) continue;
    // Lower bits are better targets; keep this one and everything after it.
    hwy::DisableTargets(t - 1);
    return;
  }
}

}  // namespace

void configure() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (const char* s = std::getenv("INKWEAVE_SIMD"); s && *s) apply_cap(s);
  });
}

const char* active_target() { return IW_DISPATCH(target_here)(); }

std::vector<std::int64_t> available_targets() { return hwy::SupportedAndGeneratedTargets(); }

}  // namespace inkweave::simd
#endif  // HWY_ONCE
