#include "platform/foundation/NSIndexSet.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/NSProcessInfo.h"

namespace {

// One concurrent enumeration: its indexes are handed out one at a time to whoever asks next, the
// caller and the workers alike.
struct Enumeration {
  const std::function<void(std::size_t, bool*)>* block = nullptr;
  std::size_t first = 0, count = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex errorLock;
  std::exception_ptr error;
  int helpers = 0;                     // workers taking part; under the pool's lock
  Enumeration* waitingNext = nullptr;  // the next one waiting for help; under the pool's lock

  // Runs indexes until none is left or the enumeration is stopped.
  void take() {
    for (std::size_t k; !stop.load(std::memory_order_relaxed) &&
                        (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        bool stopNow = false;
        (*block)(first + k, &stopNow);
        if (stopNow) stop.store(true, std::memory_order_relaxed);
      } catch (...) {
        std::lock_guard<std::mutex> guard(errorLock);
        if (!error) error = std::current_exception();
        stop.store(true, std::memory_order_relaxed);
      }
    }
  }
  bool exhausted() const {
    return stop.load(std::memory_order_relaxed) || next.load(std::memory_order_relaxed) >= count;
  }
};

// The worker threads and the enumerations waiting for help. Made once and never taken apart: the
// workers wait on it until the process ends. Handing out work allocates nothing (the waiting
// enumerations are a list through themselves), so that the allocator can fault in a large block
// on the workers without coming back to itself.
class Workers {
 public:
  static Workers& shared() {
    static std::once_flag once;
    std::call_once(once, [] {
      current() = new Workers;
      // A child of fork() has none of the parent's threads: it starts a set of its own.
      pthread_atfork(nullptr, nullptr, [] { current() = new Workers; });
    });
    return *current();
  }

  void run(Enumeration& enumeration) {
    {
      // Every worker is made before any work is handed out: making a thread maps its stack, which
      // would wait for any fault-in of memory that a worker had under way.
      std::lock_guard<std::mutex> guard(lock_);
      startWorkers();
      Enumeration** last = &waiting_;
      while (*last) last = &(*last)->waitingNext;
      *last = &enumeration;
    }
    wake_.notify_all();
    enumeration.take();
    // No worker joins once it is off the list; wait for those that did.
    std::unique_lock<std::mutex> guard(lock_);
    unlist(&enumeration);
    done_.wait(guard, [&] { return enumeration.helpers == 0; });
  }

 private:
  static Workers*& current() {
    static Workers* workers = nullptr;
    return workers;
  }

  void startWorkers() {
    if (started_) return;
    started_ = true;
    std::size_t cores = NSProcessInfo::processInfo().activeProcessorCount();
    for (std::size_t k = 1; k < std::min<std::size_t>(cores, 8); ++k) {
      try {
        std::thread([this] { work(); }).detach();
      } catch (...) {
        break;  // fewer workers; the caller does the rest
      }
    }
  }

  // Takes the enumeration off the waiting list, if it is still there.
  void unlist(Enumeration* enumeration) {
    for (Enumeration** at = &waiting_; *at; at = &(*at)->waitingNext) {
      if (*at == enumeration) {
        *at = enumeration->waitingNext;
        enumeration->waitingNext = nullptr;
        return;
      }
    }
  }

  void work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return waiting_ != nullptr; });
      Enumeration* enumeration = waiting_;
      ++enumeration->helpers;
      guard.unlock();
      enumeration->take();
      guard.lock();
      // Nothing left to hand out: no other worker need look at it again.
      if (enumeration->exhausted()) unlist(enumeration);
      if (--enumeration->helpers == 0) done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, done_;
  Enumeration* waiting_ = nullptr;
  bool started_ = false;
};

}  // namespace

void NSIndexSet::enumerateIndexesWithOptions(
    NSEnumerationOptions options, const std::function<void(std::size_t, bool* stop)>& block) const {
  const std::size_t first = range_.location, count = range_.length;
  if ((options & NSEnumerationConcurrent) && count > 1) {
    Enumeration enumeration;
    enumeration.block = &block;
    enumeration.first = first;
    enumeration.count = count;
    Workers::shared().run(enumeration);
    if (enumeration.error) std::rethrow_exception(enumeration.error);
    return;
  }
  bool stop = false;
  for (std::size_t k = 0; k < count && !stop; ++k) {
    block((options & NSEnumerationReverse) ? first + count - 1 - k : first + k, &stop);
  }
}
