// Memory for the owned copies of large numeric arrays. A fresh mapping costs
// the kernel a page fault and a zero-fill per page before the copy can write
// it, as much again as the copy itself; so the blocks of the last two large
// arrays are kept and handed out again. A kept block is marked free to the
// kernel, which takes its pages back whenever memory runs short, so keeping
// it holds no memory that the system needs.
#pragma once
#include <cstddef>

namespace inkweave {

// Smaller requests go to the ordinary allocator.
inline constexpr std::size_t kBigBlockMin = std::size_t{4} << 20;

// A block of at least `bytes` (>= kBigBlockMin) bytes with unspecified
// contents; throws std::bad_alloc when the system has none.
void* big_block_acquire(std::size_t bytes);
// Gives back a block from big_block_acquire with the same `bytes`.
void big_block_release(void* block, std::size_t bytes) noexcept;

}  // namespace inkweave
