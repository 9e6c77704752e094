#include "base/env.h"

#include <atomic>
#include <cstdio>

#include "base/pool.h"
#include "base/simd.h"

namespace inkweave::env {

std::string shown(std::string_view value) {
  constexpr std::size_t kMaxShown = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < value.size() && i < kMaxShown; ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  out += '\'';
  if (value.size() > kMaxShown) out += "...";
  return out;
}

std::vector<std::string> take_notices() {
  static std::atomic<bool> taken{false};
  // Both settings are read and applied even when the notices were taken
  // already: the call doubles as "read the environment now".
  std::vector<std::string> out;
  for (const std::string* notice : {&pool::environment_notice(), &simd::environment_notice()})
    if (!notice->empty()) out.push_back(*notice);
  if (taken.exchange(true)) return {};
  return out;
}

}  // namespace inkweave::env
