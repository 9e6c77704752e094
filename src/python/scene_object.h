// The Python Scene object: a core Scene plus the borrow flag that keeps one
// scene from being changed while it is read. Drawing calls take an exclusive
// borrow, measurements and exports a shared one; a conflicting call fails at
// once instead of waiting.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "python/errors.h"
#include "scene/scene.h"

namespace inkweave::py {

struct SceneObject {
  PyObject_HEAD scene::Scene* scene;  // owned; deleted in tp_dealloc
  std::atomic<std::int64_t> borrow;   // -1 exclusive, 0 free, n > 0 shared count
};

// The Scene type, created once per process. Null with an error set on failure.
PyObject* scene_type();
bool is_scene(PyObject* o);

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(SceneObject* s);
  ~ExclusiveBorrow() { s_->borrow.store(0, std::memory_order_release); }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  scene::Scene& scene() const { return *s_->scene; }

 private:
  SceneObject* s_;
};

class SharedBorrow {
 public:
  explicit SharedBorrow(SceneObject* s);
  ~SharedBorrow() { s_->borrow.fetch_sub(1, std::memory_order_acq_rel); }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  const scene::Scene& scene() const { return *s_->scene; }

 private:
  SceneObject* s_;
};

// A Scene element of a list argument: "'{type}' object is not an instance of 'Scene'".
template <class T>
struct From;
template <>
struct From<SceneObject*> {
  static SceneObject* convert(PyObject* o);
};

// A Scene element of a list held by its own strong reference, so that the list
// may be changed or dropped by another thread while the lock is released.
struct SceneRef {
  PyRef ref;
  SceneObject* scene;
};
template <>
struct From<SceneRef> {
  static SceneRef convert(PyObject* o);
};

// Shared borrows of every scene of a list, taken in list order and held until
// destruction; a scene listed twice is borrowed twice. If a scene is
// exclusively borrowed, the borrows already taken are released and the call
// fails with the internal-failure exception "Already mutably borrowed" (not
// RuntimeError: callers of the list exports tell the two apart). Destroy before
// the references of the list.
class SharedBorrows {
 public:
  explicit SharedBorrows(const std::vector<SceneRef>& scenes);
  ~SharedBorrows();
  SharedBorrows(const SharedBorrows&) = delete;
  SharedBorrows& operator=(const SharedBorrows&) = delete;
  // The borrowed scenes in list order.
  const std::vector<const scene::Scene*>& scenes() const { return scenes_; }

 private:
  std::vector<SceneObject*> held_;
  std::vector<const scene::Scene*> scenes_;
};

}  // namespace inkweave::py
