/*
 * A GLib timer samples the service's state and calls the owner's leave callback once a full idle
 * time has passed since the last sign of work. Calls, finished requests and busy ticks each push
 * that moment forward.
 */
#include "host/service/IdleExit.h"

#include <malloc.h>

#include <algorithm>

#include "platform/appkit/NSWindow.h"
#include "platform/dispatch/Dispatch.h"

IdleExit::IdleExit(double idleSeconds, std::function<void()> leave)
    : idleSeconds_(idleSeconds), leave_(std::move(leave)) {
  lastActivity_ = g_get_monotonic_time();
  // The panels the extension shows, so that the service stays while one is up.
  NSWindow::setOrderFrontObserver(
      [this](const std::shared_ptr<NSWindow>& window) { windows_.push_back(window); });
}

IdleExit::~IdleExit() {
  stop();
  // The observer captures this object, so it must be unset before the window list goes.
  NSWindow::setOrderFrontObserver(nullptr);
}

void IdleExit::start() {
  if (idleSeconds_ <= 0 || source_) return;
  // A quarter of the idle time in milliseconds, held between 20 and 1000: 2 s gives a tick every
  // 500 ms, 60 s one every 1000 ms.
  guint interval = static_cast<guint>(std::clamp(idleSeconds_ * 250, 20.0, 1000.0));
  source_ = g_timeout_add(
      interval,
      [](gpointer data) -> gboolean {
        static_cast<IdleExit*>(data)->check();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void IdleExit::stop() {
  if (source_) g_source_remove(source_);
  source_ = 0;
}

void IdleExit::requestDone() {
  // Must pair with an earlier requestQueued(): the count is unsigned, and below zero it would wrap
  // and read as busy.
  --outstanding_;
  activity();
}

bool IdleExit::panelShowing() {
  std::erase_if(windows_, [](const std::weak_ptr<NSWindow>& w) { return w.expired(); });
  for (const auto& weak : windows_) {
    if (auto window = weak.lock(); window && window->isVisible()) return true;
  }
  return false;
}

void IdleExit::check() {
  const gint64 now = g_get_monotonic_time();
  if (outstanding_ > 0 || DispatchQueue::main().pendingCount() > 0 || panelShowing()) {
    lastActivity_ = now;
    trimmed_ = false;
    return;
  }
  if (!trimmed_) {
    // Quiet now: what a large selection or copy used goes back to the system while we wait.
    malloc_trim(0);
    trimmed_ = true;
  }
  // The timer goes on after this, so the callback comes again each tick until stop().
  if (double(now - lastActivity_) / G_USEC_PER_SEC < idleSeconds_) return;
  leave_();
}
