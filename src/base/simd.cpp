#include "base/simd.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/env.h"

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

// ASCII only: the host's locale must not change which names match.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct KnownName {
  std::string name;
  std::int64_t target;
};

// Every name INKWEAVE_SIMD accepts in this build, best target first: the
// compiled targets, "avx512" beside "avx3", and "scalar" and "emu128" both for
// the portable fallback, which is one or the other by the compiler's baseline.
std::vector<KnownName> known_names() {
  std::vector<KnownName> out;
  bool fallback_named = false;
  for (int bit = 0; bit < 63; ++bit) {
    const std::int64_t t = std::int64_t{1} << bit;
    if ((HWY_TARGETS & t) == 0) continue;
    if (t == HWY_EMU128 || t == HWY_SCALAR) {
      if (fallback_named) continue;
      fallback_named = true;
      out.push_back({"scalar", t});
      out.push_back({"emu128", t});
      continue;
    }
    out.push_back({lower(hwy::TargetName(t)), t});
    if (t == HWY_AVX3) out.push_back({"avx512", t});
  }
  return out;
}

std::string apply_cap(const char* wanted) {
  if (wanted == nullptr) return {};
  const std::string name = lower(wanted);
  const std::vector<KnownName> known = known_names();
  for (const KnownName& k : known) {
    if (k.name != name) continue;
    // Lower bits are better targets; keep this one and everything after it.
    // A target the processor lacks leaves the best one it has below the cap.
    hwy::DisableTargets(k.target - 1);
    return {};
  }
  std::string notice = "INKWEAVE_SIMD=" + env::shown(wanted) + " is not a target this build knows (";
  for (std::size_t i = 0; i < known.size(); ++i) notice += (i ? ", " : "") + known[i].name;
  // Straight to the table: this runs while configure() is initialising.
  notice += std::string("); using the best target, ") + HWY_DYNAMIC_DISPATCH(target_here)();
  return notice;
}

}  // namespace

void configure() { (void)environment_notice(); }

const std::string& environment_notice() {
  static const std::string notice = apply_cap(std::getenv("INKWEAVE_SIMD"));
  return notice;
}

const char* active_target() { return IW_DISPATCH(target_here)(); }

std::vector<std::int64_t> available_targets() { return hwy::SupportedAndGeneratedTargets(); }

}  // namespace inkweave::simd
#endif  // HWY_ONCE
