#include "base/pool.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

namespace inkweave::pool {
namespace {

std::mutex g_mutex;
std::unique_ptr<tbb::global_control> g_limit;
bool g_env_read = false;

void apply_limit_locked(std::size_t n) {
  g_limit.reset();
  if (n > 0) g_limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, n);
}

void read_env_once() {
  std::lock_guard lock(g_mutex);
  if (g_env_read) return;
  g_env_read = true;
  if (const char* s = std::getenv("INKWEAVE_NUM_THREADS")) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end != s && v > 0) apply_limit_locked(static_cast<std::size_t>(v));
  }
}

}  // namespace

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body) {
  if (n == 0) return;
  if (n == 1) {
    body(0);
    return;
  }
  read_env_once();
  // Grain 1: tasks here are coarse (a band, a slice, a frame).
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
  });
}

struct TaskGroup::Impl {
  tbb::task_group group;
};

TaskGroup::TaskGroup() : impl_(std::make_unique<Impl>()) { read_env_once(); }

TaskGroup::~TaskGroup() {
  // A group must not be destroyed with tasks in flight; a failed caller may
  // not have reached wait().
  try {
    impl_->group.wait();
  } catch (...) {
  }
}

void TaskGroup::run(std::function<void()> task) { impl_->group.run(std::move(task)); }

void TaskGroup::wait() { impl_->group.wait(); }

void set_max_threads(std::size_t n) {
  read_env_once();
  std::lock_guard lock(g_mutex);
  apply_limit_locked(n);
}

std::size_t max_threads() {
  read_env_once();
  return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
}

}  // namespace inkweave::pool
