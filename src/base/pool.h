// The process-wide data-parallel work pool. The calling thread takes part and
// the call returns only when every task is done; nesting is safe. The pool
// starts on the first parallel task, never at import. Results must not depend
// on the thread count: callers split work by data size, never by thread count.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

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

}  // namespace inkweave::pool
