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
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/dispatch/MainThread.h"

// What the main queue waits in. Without one (the memory backend), the queue waits on a condition
// variable of its own; the desktop backend's loop is the GLib main context, which runs the queue's
// blocks as they fall due between the desktop's own events.
class DispatchRunLoop {
 public:
  virtual ~DispatchRunLoop() = default;
  // A block was submitted, from any thread: the loop must look at the queue again.
  virtual void wake() = 0;
  // Runs the loop once: handles whatever is ready, waiting at most `seconds` for something.
  virtual void runOnce(double seconds) = 0;
};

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
  // The clock in use and its time now; calling the result puts them back (for test fixtures).
  std::function<void()> saveClock();
  double now() const;

  // Runs blocks until none is left, moving the virtual clock or waiting on the real one.
  void runUntilIdle();
  // Runs every block that falls due within the next `seconds`, then leaves the clock there.
  void runFor(double seconds);
  // Blocks submitted and not yet run.
  std::size_t pendingCount() const;

  // --- For a run loop that drives the queue. ---
  void setRunLoop(std::shared_ptr<DispatchRunLoop> loop);
  std::shared_ptr<DispatchRunLoop> runLoop() const;
  // Seconds until the first block falls due (0 when one is due), or nothing when none is waiting.
  std::optional<double> secondsUntilNextBlock() const;
  // Runs the first block that is due, unless a block is running already (blocks never nest);
  // whether one ran.
  bool runDueBlock();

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
  void runUntilInLoop(double target, DispatchRunLoop& loop);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::multiset<Entry> entries_;
  std::uint64_t nextSequence_ = 0;
  bool virtual_ = false;
  double virtualNow_ = 0;
  bool running_ = false;  // a block is running
  std::shared_ptr<DispatchRunLoop> loop_;
};
