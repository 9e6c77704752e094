// Instruction sets chosen at run time. Each vector loop is compiled once per
// target the compiler can emit (on x86-64: SSSE3, SSE4, AVX2 and AVX-512, plus
// a portable 128-bit fallback; NEON and SVE on ARM) and the best target the
// processor supports is picked on the first call. Every target must give the
// same bits as the scalar rule its loop speeds up: no fused multiply-adds,
// operations in the rule's order, and libm for anything transcendental.
//
// INKWEAVE_SIMD caps the choice for tests and benchmarks: the name of a target
// compiled into the module ("avx3" or "avx512", "avx2", "sse4", "ssse3",
// "emu128" or "scalar", "neon", "sve"; any case) keeps dispatch at that target
// or below. It is read once, before the first dispatch; any other name leaves
// the best target and a notice saying so.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <hwy/targets.h>

namespace inkweave::simd {

// Applies INKWEAVE_SIMD on the first call; cheap afterwards. Thread-safe.
void configure();

// Applies INKWEAVE_SIMD like configure(); the notice when its value names no
// target of this build (the variable, the value, the names known and the
// target used), empty when it was honoured or unset.
const std::string& environment_notice();

// The name of the target that dispatch uses now ("AVX2", "SSE4", ...).
const char* active_target();

// The targets compiled into the module that this processor can run, best first.
std::vector<std::int64_t> available_targets();

}  // namespace inkweave::simd

// The per-target table entry of fn for the target chosen now; use as
// IW_DISPATCH(fn)(args...) where HWY_EXPORT(fn) is visible.
#define IW_DISPATCH(fn) (::inkweave::simd::configure(), HWY_DYNAMIC_DISPATCH(fn))
