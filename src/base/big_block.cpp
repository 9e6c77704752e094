#include "base/big_block.h"

#include <array>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace inkweave {
namespace {

#if defined(__linux__) && defined(MADV_FREE)
constexpr std::size_t kHuge = std::size_t{2} << 20;

// Mappings are whole huge pages, so that a kept block serves any request that
// rounds to the same size.
std::size_t mapping_size(std::size_t bytes) noexcept { return (bytes + kHuge - 1) & ~(kHuge - 1); }

struct Kept {
  void* block = nullptr;
  std::size_t size = 0;
};

// Two: the calls that take two large arrays (x and y) release both.
std::mutex kept_lock;
std::array<Kept, 2> kept;
std::size_t next_victim = 0;

void unmap(Kept k) noexcept {
  if (k.block) munmap(k.block, k.size);
}
#endif

}  // namespace

void* big_block_acquire(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_FREE)
  const std::size_t size = mapping_size(bytes);
  if (size < bytes) throw std::bad_alloc();
  {
    const std::lock_guard<std::mutex> guard(kept_lock);
    for (Kept& k : kept) {
      if (k.block && k.size == size) {
        void* block = k.block;
        k = {};
        return block;
      }
    }
  }
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  // Only a hint: one fault per 2 MiB instead of one per 4 KiB where the
  // kernel has huge pages to give.
  madvise(block, size, MADV_HUGEPAGE);
  return block;
#else
  return ::operator new(bytes);
#endif
}

void big_block_release(void* block, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_FREE)
  const std::size_t size = mapping_size(bytes);
  // Contents are dead from here; without lazy freeing the pages would come
  // back zero-filled anyway, so such a block is not worth keeping.
  if (madvise(block, size, MADV_FREE) != 0) {
    munmap(block, size);
    return;
  }
  Kept evicted;
  {
    const std::lock_guard<std::mutex> guard(kept_lock);
    Kept* slot = nullptr;
    for (Kept& k : kept)
      if (!k.block) slot = &k;
    if (!slot) {
      slot = &kept[next_victim];
      next_victim = (next_victim + 1) % kept.size();
      evicted = *slot;
    }
    *slot = {block, size};
  }
  unmap(evicted);
#else
  ::operator delete(block);
#endif
}

}  // namespace inkweave
