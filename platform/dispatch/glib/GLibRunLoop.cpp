/*
 * Makes the main dispatch queue an event source of GLib's default main context, so that its blocks
 * run between the context's other events. GLib asks the source how long it may sleep, checks again
 * after polling, and dispatches one block at a time. The run loop object works the other way: the
 * queue uses it to wake the context or to run one iteration of it.
 */
#include "platform/dispatch/glib/GLibRunLoop.h"

#include <glib.h>

#include <cmath>
#include <mutex>

namespace {

gboolean prepareQueue(GSource*, gint* timeout) {
  std::optional<double> next = DispatchQueue::main().secondsUntilNextBlock();
  if (!next) {
    *timeout = -1;
    return FALSE;
  }
  if (*next <= 0) {
    *timeout = 0;
    return TRUE;
  }
  *timeout = static_cast<gint>(std::min(std::ceil(*next * 1000), 3600.0 * 1000));
  // Milliseconds are rounded up: 0.4 ms becomes 1, not 0, which would make the loop spin until the
  // block is due.
  return FALSE;
}

gboolean checkQueue(GSource*) {
  std::optional<double> next = DispatchQueue::main().secondsUntilNextBlock();
  return next && *next <= 0;
}

gboolean dispatchQueue(GSource*, GSourceFunc, gpointer) {
  // One block per dispatch lets other sources take their turn between blocks.
  DispatchQueue::main().runDueBlock();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs queueSourceFuncs = {prepareQueue, checkQueue, dispatchQueue,
                                 nullptr,      nullptr,    nullptr};

class GLibRunLoop : public DispatchRunLoop {
 public:
  void wake() override { g_main_context_wakeup(g_main_context_default()); }

  void runOnce(double seconds) override {
    GMainContext* context = g_main_context_default();
    if (seconds <= 0) {
      g_main_context_iteration(context, FALSE);
      return;
    }
    // A timer bounds the wait; the queue's own source wakes the loop when a block falls due.
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::ceil(seconds * 1000)));
    g_source_set_callback(
        timer, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr, nullptr);
    g_source_attach(timer, context);
    g_main_context_iteration(context, TRUE);
    // Needed when another event ended the wait first; if the timer has fired and been removed
    // already, this does nothing.
    g_source_destroy(timer);
    g_source_unref(timer);
  }
};

}  // namespace

std::shared_ptr<DispatchRunLoop> attachMainQueueToGLib() {
  static std::shared_ptr<DispatchRunLoop> loop;
  static std::once_flag once;
  std::call_once(once, [] {
    GSource* source = g_source_new(&queueSourceFuncs, sizeof(GSource));
    g_source_set_name(source, "main dispatch queue");
    // While a block runs, a nested iteration of the context skips this source.
    g_source_set_can_recurse(source, FALSE);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);  // the context holds it from now on
    loop = std::make_shared<GLibRunLoop>();
  });
  // GLib sleeps in real time, during which a virtual clock would stand still.
  DispatchQueue::main().useRealClock();
  DispatchQueue::main().setRunLoop(loop);
  return loop;
}
