#include "base/pool.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#if IW_TSAN
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>
#include <vector>
#endif

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "base/env.h"
#include "base/format.h"

namespace inkweave::pool {
namespace {

std::mutex g_mutex;
std::unique_ptr<tbb::global_control> g_limit;
bool g_env_read = false;

std::size_t g_std_cap = 0;  // the cap of the plain-thread pool

void apply_limit_locked(std::size_t n) {
  g_std_cap = n;
  g_limit.reset();
  if (n > 0) g_limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, n);
}

const ThreadSetting& environment_setting() {
  static const ThreadSetting setting =
      parse_thread_setting(std::getenv("INKWEAVE_NUM_THREADS"), thread_ceiling(), default_threads());
  return setting;
}

void read_env_once() {
  std::lock_guard lock(g_mutex);
  if (g_env_read) return;
  g_env_read = true;
  apply_limit_locked(environment_setting().threads);
}

std::string threads_text(std::size_t n) {
  std::string out;
  append_u64(out, n);
  out += n == 1 ? " thread" : " threads";
  return out;
}

}  // namespace

std::size_t default_threads() {
  // Counts the processors of the affinity mask; starts no thread.
  return static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));
}

std::size_t thread_ceiling() { return kCeilingPerHardwareThread * default_threads(); }

ThreadSetting parse_thread_setting(const char* value, std::size_t ceiling, std::size_t default_count) {
  if (value == nullptr) return {};
  const std::string_view text(value);
  const std::string head = "INKWEAVE_NUM_THREADS=" + env::shown(text);
  // from_chars alone would take a leading minus sign and stop at the first
  // non-digit, so "2abc" would half-read as 2.
  const bool digits =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::uint64_t n = 0;
  if (digits && std::from_chars(text.data(), text.data() + text.size(), n).ec == std::errc() && n >= 1) {
    if (n <= ceiling) return {static_cast<std::size_t>(n), {}};
    return {ceiling, head + " is above the ceiling of " + threads_text(ceiling) + " (" +
                         std::to_string(kCeilingPerHardwareThread) + " per hardware thread); using " +
                         threads_text(ceiling)};
  }
  std::string notice = head + " is not a whole number from 1 to ";
  append_u64(notice, ceiling);
  notice += "; using the default of " + threads_text(default_count) + " (one per hardware thread)";
  return {0, std::move(notice)};
}

const std::string& environment_notice() { return environment_setting().notice; }

#if IW_TSAN
// Under ThreadSanitizer the pool runs on plain threads: the threading library
// is not built with the sanitizer, so the order its scheduler gives our tasks
// would be invisible and every hand-over between threads would look like a race.
// The threads and their joins are seen, so what is checked is our own sharing.
namespace {

std::size_t std_threads() {
  std::lock_guard lock(g_mutex);
  return g_std_cap > 0 ? g_std_cap : default_threads();
}

}  // namespace

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body) {
  if (n == 0) return;
  read_env_once();
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      try {
        body(i);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = n;
      }
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < std::min(n, std_threads()); ++k) helpers.emplace_back(work);
  work();
  for (auto& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

struct TaskGroup::Impl {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> queue;
  std::size_t running = 0;
  std::exception_ptr failure;
};

TaskGroup::TaskGroup() : impl_(std::make_unique<Impl>()) { read_env_once(); }

TaskGroup::~TaskGroup() {
  try {
    wait();
  } catch (...) {
  }
}

void TaskGroup::run(std::function<void()> task) {
  std::lock_guard lock(impl_->mutex);
  impl_->queue.push_back(std::move(task));
  impl_->changed.notify_one();
}

void TaskGroup::wait() {
  Impl& g = *impl_;
  auto work = [&g] {
    std::unique_lock lock(g.mutex);
    for (;;) {
      g.changed.wait(lock, [&g] { return !g.queue.empty() || g.running == 0; });
      if (g.queue.empty()) return;  // nothing queued and nothing running: done
      std::function<void()> task = std::move(g.queue.front());
      g.queue.pop_front();
      ++g.running;
      lock.unlock();
      try {
        task();
      } catch (...) {
        lock.lock();
        if (!g.failure) g.failure = std::current_exception();
        lock.unlock();
      }
      lock.lock();
      --g.running;
      g.changed.notify_all();
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < std_threads(); ++k) helpers.emplace_back(work);
  work();
  for (auto& t : helpers) t.join();
  if (g.failure) {
    std::exception_ptr e = g.failure;
    g.failure = nullptr;
    std::rethrow_exception(e);
  }
}

void set_max_threads(std::size_t n) {
  read_env_once();
  std::lock_guard lock(g_mutex);
  g_std_cap = n;
}

std::size_t max_threads() { return std_threads(); }

#else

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

#endif

}  // namespace inkweave::pool
