// When the service leaves: after an idle time with no request queued or running, nothing on the
// main queue and no panel of the extension's showing. While it waits it gives back to the system
// what a large selection or copy used (the heap trimmed once each quiet spell). Main loop only.
#pragma once

#include <glib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class NSWindow;

class IdleExit {
 public:
  // `leave` is called once the service has been idle for `idleSeconds` (0: never).
  IdleExit(double idleSeconds, std::function<void()> leave);
  ~IdleExit();
  IdleExit(const IdleExit&) = delete;
  IdleExit& operator=(const IdleExit&) = delete;

  // Watches from now until stop().
  void start();
  void stop();
  // A call came.
  void activity() { lastActivity_ = g_get_monotonic_time(); }
  // A request is queued for the worker, and done.
  void requestQueued() { ++outstanding_; }
  void requestDone();

 private:
  bool panelShowing();
  void check();

  double idleSeconds_;
  std::function<void()> leave_;
  guint source_ = 0;
  std::size_t outstanding_ = 0;  // requests queued for the worker and not yet finished
  gint64 lastActivity_ = 0;
  bool trimmed_ = false;  // the heap was trimmed since the last activity
  std::vector<std::weak_ptr<NSWindow>> windows_;
};
