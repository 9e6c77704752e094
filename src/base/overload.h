// An overload set from lambdas, for visiting the scene's node variant with one
// arm per kind (no catch-all arm, so a new kind breaks the build where it is missed).
#pragma once

namespace inkweave {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace inkweave
