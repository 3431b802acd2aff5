// Enumerating an index set: in order, or concurrently on several threads, each index once, the
// calls all returned when the enumeration does, and what a block throws thrown after them; and the
// count of cores the workers are made for.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/foundation/NSIndexSet.h"
#include "platform/foundation/NSProcessInfo.h"

namespace {

TEST(IndexSet, EnumeratesInOrderOrReverseOnTheCallingThreadAndStopsWhenAsked) {
  NSIndexSet set = NSIndexSet::indexSetWithIndexesInRange({5, 4});
  EXPECT_EQ(set.count(), 4u);
  EXPECT_EQ(set.firstIndex(), 5u);
  const std::pair<NSEnumerationOptions, std::vector<std::size_t>> cases[] = {
      {0, {5, 6, 7, 8}}, {NSEnumerationReverse, {8, 7, 6, 5}}};
  const std::thread::id caller = std::this_thread::get_id();
  for (const auto& [options, expected] : cases) {
    std::vector<std::size_t> seen;
    set.enumerateIndexesWithOptions(options, [&](std::size_t index, bool*) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      seen.push_back(index);
    });
    EXPECT_EQ(seen, expected);
  }
  std::vector<std::size_t> seen;
  set.enumerateIndexesWithOptions(0, [&](std::size_t index, bool* stop) {
    seen.push_back(index);
    *stop = index == 6;
  });
  EXPECT_EQ(seen, (std::vector<std::size_t>{5, 6}));
}

TEST(IndexSet, AConcurrentEnumerationCallsEachIndexOnceAndReturnsAfterTheLastCall) {
  // Several enumerations at once from several threads, each of many short calls: every index of
  // each is seen exactly once, and all of its calls have returned when it returns.
  static constexpr std::size_t kCount = 20000;
  auto enumerateAll = [] {
    std::vector<std::atomic<int>> calls(kCount);
    std::atomic<std::size_t> finished{0};
    std::mutex threadsLock;
    std::set<std::thread::id> threads;
    NSIndexSet::indexSetWithIndexesInRange({0, kCount})
        .enumerateIndexesWithOptions(NSEnumerationConcurrent, [&](std::size_t index, bool*) {
          calls[index].fetch_add(1);
          if (index % 1000 == 0) {
            std::lock_guard<std::mutex> guard(threadsLock);
            threads.insert(std::this_thread::get_id());
          }
          finished.fetch_add(1);
        });
    EXPECT_EQ(finished.load(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(calls[i].load(), 1) << i;
  };
  std::vector<std::thread> callers;
  for (int k = 0; k < 3; ++k) callers.emplace_back(enumerateAll);
  enumerateAll();
  for (std::thread& caller : callers) caller.join();
}

TEST(IndexSet, WhatABlockThrowsIsThrownOnceEveryCallHasReturned) {
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  auto enumerate = [&] {
    NSIndexSet::indexSetWithIndexesInRange({0, 1000}).enumerateIndexesWithOptions(
        NSEnumerationConcurrent, [&](std::size_t index, bool*) {
          running.fetch_add(1);
          if (index == 500) {
            running.fetch_sub(1);
            throw std::runtime_error("index 500");
          }
          std::this_thread::yield();
          running.fetch_sub(1);
        });
  };
  EXPECT_THROW(
      {
        try {
          enumerate();
        } catch (const std::runtime_error& error) {
          overlapped = running.load() != 0;
          EXPECT_STREQ(error.what(), "index 500");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_FALSE(overlapped.load());
  // The workers are still there for the next enumeration.
  std::atomic<std::size_t> seen{0};
  NSIndexSet::indexSetWithIndexesInRange({0, 100}).enumerateIndexesWithOptions(
      NSEnumerationConcurrent, [&](std::size_t, bool*) { seen.fetch_add(1); });
  EXPECT_EQ(seen.load(), 100u);
}

// The workers are as many as the cores the process may use, which a container or taskset may make
// fewer than the machine's.
TEST(ProcessInfo, CountsTheCoresTheProcessMayRunOn) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(NSProcessInfo::processInfo().activeProcessorCount(),
            static_cast<std::size_t>(CPU_COUNT(&allowed)));
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(NSProcessInfo::processInfo().activeProcessorCount(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

}  // namespace
