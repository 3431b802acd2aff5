/*
 * Checks the order in which the main queue runs its blocks and how its two clocks pass time.
 * Blocks note a name or number in a vector while the test drives the queue with runFor or
 * runUntilIdle, and the vector is then compared with the expected order. The last test uses the
 * real clock first, then a virtual one.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/MainQueueFixture.h"

namespace {

using DispatchTest = MainQueueTest;

TEST_F(DispatchTest, RunsBlocksInDeadlineOrderThenSubmissionOrder) {
  std::vector<std::string> ran;
  double start = now();
  queue().asyncAfter(DispatchTime::now() + 2.0, [&] { ran.push_back("late"); });
  queue().asyncAfter(DispatchTime::now() + 1.0, [&] { ran.push_back("soon-1"); });
  queue().async([&] { ran.push_back("now-1"); });
  queue().asyncAfter(DispatchTime::now() + 1.0, [&] { ran.push_back("soon-2"); });
  queue().async([&] {
    ran.push_back("now-2");
    // Submitted while running: after everything already due.
    queue().async([&] { ran.push_back("nested"); });
  });
  // The end of the span counts as due: both blocks at start + 1.0 run, the one at start + 2.0
  // stays queued.
  queue().runFor(1.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"now-1", "now-2", "nested", "soon-1", "soon-2"}));
  EXPECT_DOUBLE_EQ(now(), start + 1.0);
  queue().runUntilIdle();
  EXPECT_EQ(ran.back(), "late");
  EXPECT_DOUBLE_EQ(now(), start + 2.0);  // the virtual clock jumps, it never waits
  EXPECT_EQ(queue().pendingCount(), 0u);
}

TEST_F(DispatchTest, BlocksFromOtherThreadsRunOnTheMainThread) {
  std::vector<int> order;
  std::vector<bool> onMain;
  std::thread worker([&] {
    EXPECT_FALSE(isMainThread());
    for (int i = 0; i < 100; ++i) {
      queue().async([&, i] {
        order.push_back(i);
        onMain.push_back(isMainThread());
      });
    }
  });
  // Joining first puts all 100 blocks in the queue before the drain, so runUntilIdle cannot go
  // idle between two of them.
  worker.join();
  queue().runUntilIdle();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(std::count(onMain.begin(), onMain.end(), true), 100);
}

TEST(DispatchRealClock, RunsWhatIsDueAndLeavesWhatIsNot) {
  DispatchQueue::main().useRealClock();
  std::vector<std::string> ran;
  DispatchQueue::main().asyncAfter(DispatchTime::now() + 3600, [&] { ran.push_back("later"); });
  DispatchQueue::main().asyncAfter(DispatchTime::now() + -1.0, [&] { ran.push_back("due"); });
  DispatchQueue::main().async([&] { ran.push_back("now"); });
  // A span of zero still runs what is due; the block 3600 seconds ahead stays pending.
  DispatchQueue::main().runFor(0);
  EXPECT_EQ(ran, (std::vector<std::string>{"due", "now"}));
  EXPECT_EQ(DispatchQueue::main().pendingCount(), 1u);
  // Back on the virtual clock the hour passes at once.
  DispatchQueue::main().useVirtualClock(DispatchQueue::main().now());
  DispatchQueue::main().runUntilIdle();
  EXPECT_EQ(ran.back(), "later");
}

}  // namespace
