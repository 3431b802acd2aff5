#include "host/service/RequestWorker.h"

#include <glib.h>

RequestWorker::RequestWorker() : thread_([this] { run(); }) {}

RequestWorker::~RequestWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void RequestWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

std::size_t RequestWorker::pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size() + running_;
}

void RequestWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    job();
    job = nullptr;  // what the job held goes before the next one starts
    lock.lock();
    --running_;
  }
}

namespace {

// The blocks for the main context wait here, under a mutex of ours, rather than inside GLib's
// sources: so the hand-over from the worker is one that ThreadSanitizer sees (GLib's own locks
// are built without it). Each call queues one block and asks the context for one turn, which
// runs the oldest block waiting: every block runs once, in the order they came.
std::mutex mainBlocksMutex;
std::deque<std::function<void()>> mainBlocks;

gboolean runOldestMainBlock(gpointer) {
  std::function<void()> block;
  {
    std::lock_guard lock(mainBlocksMutex);
    if (mainBlocks.empty()) return G_SOURCE_REMOVE;
    block = std::move(mainBlocks.front());
    mainBlocks.pop_front();
  }
  block();
  return G_SOURCE_REMOVE;
}

}  // namespace

void runOnMainContext(std::function<void()> block) {
  {
    std::lock_guard lock(mainBlocksMutex);
    mainBlocks.push_back(std::move(block));
  }
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runOldestMainBlock, nullptr, nullptr);
}
