/*
 * Tests the thread pool and big blocks: parallel_for runs its body once per index under any thread
 * cap, nested loops and tasks that add tasks to their own group finish, and a thrown exception
 * reaches the caller without leaving the pool unusable.
 */
#include "base/pool.h"

#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "base/big_block.h"

using namespace inkweave;

TEST(Pool, EveryIndexRunsOnceWhateverTheCap) {
  for (std::size_t cap : {1u, 2u, 0u}) {
    pool::set_max_threads(cap);
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
      // Atomic counts, since indices may run on several threads at once; any count other than 1
      // means an index was skipped or repeated.
      std::vector<std::atomic<int>> hits(n);
      pool::parallel_for(n, [&](std::size_t i) { ++hits[i]; });
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(hits[i].load(), 1) << "n " << n << " cap " << cap;
    }
  }
  pool::set_max_threads(0);
}

TEST(Pool, NestedLoopsAndTasksThatStartTasksFinish) {
  std::atomic<int> inner{0};
  pool::parallel_for(8, [&](std::size_t) { pool::parallel_for(8, [&](std::size_t) { ++inner; }); });
  EXPECT_EQ(inner.load(), 64);

  std::atomic<int> done{0};
  pool::TaskGroup tasks;
  for (int i = 0; i < 4; ++i)
    tasks.run([&] {
      ++done;
      // Added while the group may already be waiting, so wait must also cover these tasks: 4 outer
      // plus 4 inner tasks make 8.
      tasks.run([&] { ++done; });
    });
  tasks.wait();
  EXPECT_EQ(done.load(), 8);
}

TEST(Pool, AFailingTaskIsRethrownToTheCallerAfterTheOthersStop) {
  std::atomic<int> ran{0};
  EXPECT_THROW(pool::parallel_for(100,
                                  [&](std::size_t i) {
                                    ++ran;
                                    if (i == 37) throw std::runtime_error("task 37");
                                  }),
               std::runtime_error);
  // Only one run is certain, since the other indices may be stopped once index 37 fails.
  EXPECT_GE(ran.load(), 1);

  pool::TaskGroup tasks;
  tasks.run([] { throw std::runtime_error("in a group"); });
  tasks.run([] {});
  EXPECT_THROW(tasks.wait(), std::runtime_error);
  // The pool is still usable afterwards.
  std::atomic<int> after{0};
  pool::parallel_for(10, [&](std::size_t) { ++after; });
  EXPECT_EQ(after.load(), 10);
}

TEST(BigBlock, KeptBlocksComeBackWritableAndOfTheSizeAsked) {
  const std::size_t sizes[] = {kBigBlockMin, kBigBlockMin * 3 + 17, kBigBlockMin};
  for (int round = 0; round < 3; ++round)
    for (std::size_t bytes : sizes) {
      auto* p = static_cast<unsigned char*>(big_block_acquire(bytes));
      ASSERT_NE(p, nullptr);
      p[0] = 1;
      p[bytes - 1] = 2;  // the whole length is ours
      EXPECT_EQ(p[0] + p[bytes - 1], 3);
      big_block_release(p, bytes);
    }
}
