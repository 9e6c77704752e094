/*
 * Implements the borrow flag of a Python Scene and the converters from Python arguments. An
 * exclusive borrow moves the flag from 0 to -1; a shared borrow adds one to any value not below
 * zero. A list borrow takes shared borrows one by one and undoes them if any scene is exclusively
 * held.
 */
#include "python/scene_object.h"

#include <mutex>

#include "base/error.h"
#include "python/args.h"

namespace inkweave::py {

ExclusiveBorrow::ExclusiveBorrow(SceneObject* s) : s_(s) {
  std::int64_t expected = 0;
  // Succeeds only from 0; a shared count or another exclusive borrow leaves the flag unchanged.
  if (!s->borrow.compare_exchange_strong(expected, -1, std::memory_order_acq_rel))
    throw BorrowError("Already borrowed");
}

namespace {

// Adds one shared borrow unless the scene is exclusively borrowed.
bool try_share(SceneObject* s) {
  std::int64_t cur = s->borrow.load(std::memory_order_acquire);
  do {
    if (cur < 0) return false;
  } while (!s->borrow.compare_exchange_weak(cur, cur + 1, std::memory_order_acq_rel));
  return true;
}

}  // namespace

SharedBorrow::SharedBorrow(SceneObject* s) : s_(s) {
  if (!try_share(s)) throw BorrowError("Already mutably borrowed");
}

SharedBorrows::SharedBorrows(const std::vector<SceneRef>& scenes) {
  held_.reserve(scenes.size());
  scenes_.reserve(scenes.size());
  for (const SceneRef& r : scenes) {
    if (!try_share(r.scene)) {
      // Release what was taken, so a failed call leaves every count as it found it.
      for (SceneObject* s : held_) s->borrow.fetch_sub(1, std::memory_order_acq_rel);
      held_.clear();
      throw InternalError("Already mutably borrowed");
    }
    held_.push_back(r.scene);
    scenes_.push_back(r.scene->scene);
  }
}

SharedBorrows::~SharedBorrows() {
  for (SceneObject* s : held_) s->borrow.fetch_sub(1, std::memory_order_acq_rel);
}

SceneObject* From<SceneObject*>::convert(PyObject* o) {
  if (!is_scene(o)) raise(PyExc_TypeError, "'" + type_name(o) + "' object is not an instance of 'Scene'");
  return reinterpret_cast<SceneObject*>(o);
}

SceneRef From<SceneRef>::convert(PyObject* o) {
  SceneObject* s = From<SceneObject*>::convert(o);
  return {PyRef::borrow(o), s};
}

}  // namespace inkweave::py
