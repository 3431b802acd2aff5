// The thread that makes the service's requests of the extension, one at a time, in the order they
// came: building a menu for a large selection or delivering an action takes as long as the
// extension needs, while the main loop goes on answering the bus and running the main queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class RequestWorker {
 public:
  RequestWorker();
  // Finishes the job that runs, drops those still waiting, and joins the thread.
  ~RequestWorker();
  RequestWorker(const RequestWorker&) = delete;
  RequestWorker& operator=(const RequestWorker&) = delete;

  // Queues a job; it must not throw.
  void post(std::function<void()> job);
  // Jobs queued or running.
  std::size_t pending() const;

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// Runs `block` on the main thread's GLib context, soon. From any thread; it must not throw.
void runOnMainContext(std::function<void()> block);
