// The main dispatch queue: blocks submitted from any thread, now or after a delay, run one at a
// time on the main thread, in deadline order and, for equal deadlines, in submission order.
//
// Time comes from one of two clocks. The real clock waits as the platform does. The virtual clock
// stands still until whoever runs the queue (the host, a test) moves it, and running the queue
// moves it straight to each next deadline, so nothing ever sleeps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "platform/dispatch/MainThread.h"

// A moment on the main queue's clock, in seconds.
struct DispatchTime {
  double seconds = 0;

  static DispatchTime now();
  friend DispatchTime operator+(DispatchTime t, double delta) { return {t.seconds + delta}; }
  friend auto operator<=>(DispatchTime, DispatchTime) = default;
};

class DispatchQueue {
 public:
  static DispatchQueue& main();

  void async(std::function<void()> block);
  void asyncAfter(DispatchTime deadline, std::function<void()> block);

  // --- Running the queue: for the host and the tests, on the main thread. ---

  // Switches to the virtual clock, set to `start`, or back to the real clock. Pending blocks stay.
  void useVirtualClock(double start = 0);
  void useRealClock();
  bool usesVirtualClock() const;
  double now() const;

  // Runs blocks until none is left, moving the virtual clock or waiting on the real one.
  void runUntilIdle();
  // Runs every block that falls due within the next `seconds`, then leaves the clock there.
  void runFor(double seconds);
  // Blocks submitted and not yet run.
  std::size_t pendingCount() const;

 private:
  struct Entry {
    double deadline;
    std::uint64_t sequence;
    mutable std::function<void()> block;
    bool operator<(const Entry& other) const {
      return deadline != other.deadline ? deadline < other.deadline : sequence < other.sequence;
    }
  };

  DispatchQueue();
  double nowLocked() const;
  void submit(std::optional<double> deadline, std::function<void()> block);
  void runUntil(double target);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::multiset<Entry> entries_;
  std::uint64_t nextSequence_ = 0;
  bool virtual_ = false;
  double virtualNow_ = 0;
};
