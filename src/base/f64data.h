// The native form of every numeric array argument: an owned, contiguous copy
// of the caller's numbers as 64-bit floats. The caller's object is never
// referenced after conversion, so kernels may run with the interpreter released.
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/big_block.h"

namespace inkweave {

// Leaves new elements uninitialised, and takes large blocks from the kept
// blocks of base/big_block.h. An F64Data is always filled right after it is
// sized: zero-filling tens of megabytes first, or faulting in fresh pages,
// would each cost about as much as the copy itself.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() noexcept = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) >= kBigBlockMin) return static_cast<T*>(big_block_acquire(n * sizeof(T)));
    return std::allocator<T>::allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= kBigBlockMin) return big_block_release(p, n * sizeof(T));
    std::allocator<T>::deallocate(p, n);
  }
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using F64Vector = std::vector<double, UninitAllocator<double>>;

struct F64Data {
  F64Vector values;

  std::size_t size() const noexcept { return values.size(); }
  bool empty() const noexcept { return values.empty(); }
  const double* data() const noexcept { return values.data(); }
  double operator[](std::size_t i) const noexcept { return values[i]; }
  std::span<const double> span() const noexcept { return values; }
};

}  // namespace inkweave
