// The process-wide data-parallel work pool. The calling thread takes part and
// the call returns only when every task is done; nesting is safe. The pool
// starts on the first parallel task, never at import. Results must not depend
// on the thread count: callers split work by data size, never by thread count.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace inkweave::pool {

// Runs body(i) for every i in [0, n), possibly in parallel. The first exception
// thrown by a task is rethrown to the caller after the others have stopped.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body);

// Tasks that may start further tasks, for work whose pieces become ready at
// different times. wait() returns when every task has finished and rethrows the
// first failure. Tasks may call run() on the same group.
class TaskGroup {
 public:
  TaskGroup();
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  void run(std::function<void()> task);
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Caps the number of threads (1 = serial). 0 removes the cap. The environment
// variable INKWEAVE_NUM_THREADS sets the initial cap.
void set_max_threads(std::size_t n);
std::size_t max_threads();

// The pool's size when nothing caps it: one thread per hardware thread that
// the process may run on.
std::size_t default_threads();

// The most threads INKWEAVE_NUM_THREADS may ask for: kCeilingPerHardwareThread
// times default_threads(). More only adds memory and switching, and a huge
// count hands the threading library a worker table it cannot allocate.
inline constexpr std::size_t kCeilingPerHardwareThread = 4;
std::size_t thread_ceiling();

// What a value of INKWEAVE_NUM_THREADS asks of the pool. threads is the cap
// to apply, 0 for the default pool; notice is empty when the value was
// honoured as given, and otherwise names the variable, the value and what is
// used instead.
struct ThreadSetting {
  std::size_t threads = 0;
  std::string notice;
};

// Accepts a whole number from 1 to ceiling in ASCII digits only; a larger one
// is clamped to ceiling. Anything else (empty, a sign, spaces, a decimal point
// or exponent, other characters, more than 64 bits) keeps the default pool.
// A null value (the variable is unset) is the default without a notice.
ThreadSetting parse_thread_setting(const char* value, std::size_t ceiling, std::size_t default_count);

// INKWEAVE_NUM_THREADS read on the first call (the first parallel task makes
// it if nothing else did); its notice, empty when the value was honoured or
// unset. Applying the cap waits for the first parallel task, so reading it
// starts no thread.
const std::string& environment_notice();

}  // namespace inkweave::pool
