/*
 * Keeps submitted blocks in a set ordered by deadline and then sequence number, and runs them on
 * the main thread with the mutex released. Submitting works from any thread and wakes whatever is
 * waiting. Without a run loop, runUntil takes blocks out itself and either moves the virtual clock
 * or sleeps on the condition variable; with one, it hands the waiting to the loop, which calls
 * back into runDueBlock. The clock fields, the entries and the loop pointer share the one mutex.
 */
#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

double realSeconds() {
  using namespace std::chrono;
  // The first call fixes the origin, so real time starts near 0. The steady clock keeps deadlines
  // unaffected by changes to the wall clock.
  static const steady_clock::time_point origin = steady_clock::now();
  return duration<double>(steady_clock::now() - origin).count();
}

void requireMainThread(const char* what) {
  if (!isMainThread()) {
    std::fprintf(stderr, "Dispatch: %s must be called on the main thread\n", what);
    std::abort();
  }
}

}  // namespace

DispatchTime DispatchTime::now() {
  return {DispatchQueue::main().now()};
}

DispatchQueue& DispatchQueue::main() {
  static DispatchQueue queue;
  return queue;
}

DispatchQueue::DispatchQueue() = default;

// The caller must hold mutex_. Code already under the lock uses this because now() would lock the
// non-recursive mutex a second time.
double DispatchQueue::nowLocked() const {
  return virtual_ ? virtualNow_ : realSeconds();
}

double DispatchQueue::now() const {
  std::lock_guard lock(mutex_);
  return nowLocked();
}

bool DispatchQueue::usesVirtualClock() const {
  std::lock_guard lock(mutex_);
  return virtual_;
}

void DispatchQueue::useVirtualClock(double start) {
  std::lock_guard lock(mutex_);
  virtual_ = true;
  virtualNow_ = start;
  // A runUntil waiting on another clock setting must wake to work out its deadlines again.
  wake_.notify_all();
}

std::function<void()> DispatchQueue::saveClock() {
  std::lock_guard lock(mutex_);
  return [this, isVirtual = virtual_, at = virtualNow_] {
    std::lock_guard lock(mutex_);
    virtual_ = isVirtual;
    virtualNow_ = at;
    wake_.notify_all();
  };
}

void DispatchQueue::useRealClock() {
  std::lock_guard lock(mutex_);
  virtual_ = false;
  wake_.notify_all();
}

void DispatchQueue::submit(std::optional<double> deadline, std::function<void()> block) {
  std::lock_guard lock(mutex_);
  // No deadline means now; a deadline that is not a number (a bad delay) counts as now too.
  double when = deadline && !std::isnan(*deadline) ? *deadline : nowLocked();
  // NaN has been replaced by this point, since it compares false with everything and would break
  // the set's ordering. The growing sequence number keeps equal deadlines in submission order.
  entries_.insert(Entry{when, nextSequence_++, std::move(block)});
  wake_.notify_all();
  if (loop_) loop_->wake();
}

void DispatchQueue::async(std::function<void()> block) {
  submit(std::nullopt, std::move(block));
}

void DispatchQueue::asyncAfter(DispatchTime deadline, std::function<void()> block) {
  submit(deadline.seconds, std::move(block));
}

std::size_t DispatchQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void DispatchQueue::setRunLoop(std::shared_ptr<DispatchRunLoop> loop) {
  std::lock_guard lock(mutex_);
  loop_ = std::move(loop);
  if (loop_) loop_->wake();
}

std::shared_ptr<DispatchRunLoop> DispatchQueue::runLoop() const {
  std::lock_guard lock(mutex_);
  return loop_;
}

std::optional<double> DispatchQueue::secondsUntilNextBlock() const {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  return std::max(0.0, entries_.begin()->deadline - nowLocked());
}

bool DispatchQueue::runDueBlock() {
  requireMainThread("running the main queue");
  std::unique_lock lock(mutex_);
  if (running_ || entries_.empty() || entries_.begin()->deadline > nowLocked()) return false;
  auto first = entries_.begin();
  // Set elements are const, so the block is a mutable member that can be moved out before its
  // entry is erased.
  std::function<void()> block = std::move(first->block);
  entries_.erase(first);
  running_ = true;
  lock.unlock();
  // Clears running_ even when the block throws; otherwise runDueBlock would refuse every later
  // block.
  struct Done {
    DispatchQueue& queue;
    ~Done() {
      std::lock_guard lock(queue.mutex_);
      queue.running_ = false;
    }
  } done{*this};
  block();
  return true;
}

void DispatchQueue::runUntilInLoop(double target, DispatchRunLoop& loop) {
  while (true) {
    std::optional<double> next = secondsUntilNextBlock();
    double now = this->now();
    if (!next && std::isinf(target)) return;  // nothing left and no time to wait for
    // A block due exactly at the target still runs: with target 5, now 5 and next 0, 5 + 0 is not
    // greater than 5, so the loop goes round again.
    if (now >= target && (!next || now + *next > target)) return;
    double wait = std::min(next ? *next : std::numeric_limits<double>::infinity(), target - now);
    // The clamp turns a negative wait for an overdue target into 0 and keeps the wait finite. A
    // longer wait just takes several rounds.
    loop.runOnce(std::clamp(wait, 0.0, 3600.0));
  }
}

void DispatchQueue::runUntil(double target) {
  requireMainThread("running the main queue");
  std::shared_ptr<DispatchRunLoop> loop;
  {
    std::lock_guard lock(mutex_);
    loop = loop_;
  }
  if (loop) return runUntilInLoop(target, *loop);
  std::unique_lock lock(mutex_);
  while (true) {
    double now = nowLocked();
    if (!entries_.empty() && entries_.begin()->deadline <= now) {
      auto first = entries_.begin();
      std::function<void()> block = std::move(first->block);
      entries_.erase(first);
      // Unlocked so that the block can submit more blocks or read the clock.
      lock.unlock();
      block();
      lock.lock();
      continue;
    }
    double next =
        entries_.empty() ? std::numeric_limits<double>::infinity() : entries_.begin()->deadline;
    double stop = std::min(next, target);
    if (std::isinf(stop)) return;  // nothing left and no time to wait for
    if (virtual_) {
      // From 0 with target 10 and blocks at 3 and 12, the clock jumps to 3, runs that block, then
      // stops at 10 and returns. The max keeps it from moving backwards.
      virtualNow_ = std::max(virtualNow_, stop);
      if (next > target) return;
      continue;
    }
    if (next > target && now >= target) return;
    // A submission ends the wait early, and the next round looks at the entries afresh.
    wake_.wait_for(lock, std::chrono::duration<double>(std::min(stop - now, 3600.0)));
  }
}

void DispatchQueue::runUntilIdle() {
  runUntil(std::numeric_limits<double>::infinity());
}

void DispatchQueue::runFor(double seconds) {
  runUntil(now() + seconds);
}
