// Test-only hook: runs a body once per instruction set that is compiled in and
// that this processor supports, with dispatch held to that target.
#pragma once
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "base/simd.h"

namespace inkweave::testing {

template <class Body>
void for_each_simd_target(Body&& body) {
  for (std::int64_t t : simd::available_targets()) {
    hwy::SetSupportedTargetsForTest(t);
    const std::string name = hwy::TargetName(t);
    EXPECT_EQ(std::string(simd::active_target()), name) << "dispatch did not switch";
    SCOPED_TRACE("target " + name);
    body(name);
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace inkweave::testing
