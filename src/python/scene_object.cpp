#include "python/scene_object.h"

#include <mutex>

#include "python/args.h"

namespace inkweave::py {

ExclusiveBorrow::ExclusiveBorrow(SceneObject* s) : s_(s) {
  std::int64_t expected = 0;
  if (!s->borrow.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) throw BorrowError("Already borrowed");
}

SharedBorrow::SharedBorrow(SceneObject* s) : s_(s) {
  std::int64_t cur = s->borrow.load(std::memory_order_acquire);
  do {
    if (cur < 0) throw BorrowError("Already mutably borrowed");
  } while (!s->borrow.compare_exchange_weak(cur, cur + 1, std::memory_order_acq_rel));
}

SceneObject* From<SceneObject*>::convert(PyObject* o) {
  if (!is_scene(o)) raise(PyExc_TypeError, "'" + type_name(o) + "' object is not an instance of 'Scene'");
  return reinterpret_cast<SceneObject*>(o);
}

}  // namespace inkweave::py
