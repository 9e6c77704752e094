// How much memory this process can have at most: the smallest of physical
// memory, the address-space and data-segment limits and the memory limit of
// the control group it runs in. Read once; safe from any thread.
#pragma once
#include <cstdint>

namespace inkweave {

// Bytes; never zero (an unreadable limit counts as no limit).
std::uint64_t process_memory_limit();

}  // namespace inkweave
