/*
 * Carries one copy at a time from arrival to outcome and holds panel operations back meanwhile. A
 * copy waits for the keyboard, is offered to the window, and ends either taken, which replays the
 * held operations in order, or given up, which drops them and tells the user. With no copy
 * pending, panel operations go straight to the window. A deadline bounds the whole copy and a
 * retry timer spaces its offers; both run on the main context of the creating thread, and since
 * the state has no lock, the toolkit's calls belong on that thread too.
 */
#include "host/plugins/common/WindowResults.h"

#include <algorithm>

namespace trovik_plugin {

namespace {

// Set once and never deleted, so a pointer from windowResults() stays valid for the life of the
// process.
WindowResults* theSubscription = nullptr;
bool accessibilityBusOwned = false;  // as the watch on the session bus last said

void logAndNotify(const std::string& message) {
  g_warning("Trovik: %s", message.c_str());
  notifyDesktop("Trovik", message);
}

}  // namespace

const char* WindowResults::failureMessage() {
  // Said of a copy the compositor refused, or did not take within the wait: it may not be on the
  // clipboard, and no panel says it is.
  return "The copy could not be put on the clipboard: the compositor did not take it while the "
         "file manager's window had the keyboard. Copy again.";
}

// With these two defaults in place, copyFailed and notify are called without a test. hasKeyboard,
// setPrimary and setPanelText may stay unset and are tested at each use; the remaining functions
// are expected to be set.
WindowResults::WindowResults(ResultsWindow window, CopyBounds bounds)
    : window_(std::move(window)), bounds_(bounds), context_(g_main_context_ref_thread_default()) {
  if (!window_.copyFailed) window_.copyFailed = logAndNotify;
  if (!window_.notify) {
    window_.notify = [](const std::string& summary, const std::string& body) {
      notifyDesktop(summary, body, "dialog-information");
    };
  }
}

// The timers carry a bare pointer to this object, so they must go before it does. The context is
// released last because stop() looks the timers up in it.
WindowResults::~WindowResults() {
  stop(&deadline_);
  stop(&retry_);
  g_main_context_unref(context_);
}

// Keeps the toolkit's exceptions from unwinding through GLib's C frames. When the function throws,
// the caller's result variable keeps its initial value, so that value is the answer after a
// failure: keyboard true, offered false, told false.
template <class F>
void WindowResults::guardedCall(const char* what, F&& f) noexcept {
  try {
    f();
  } catch (...) {
    g_warning("Trovik: %s failed", what);
  }
}

// The lambdas capture this object, so it must outlive the subscription that holds them.
// actionFailed is left unset, and the subscription does not decode signals that have no callback.
ResultCallbacks WindowResults::callbacks() {
  ResultCallbacks callbacks;
  callbacks.clipboardShared = [this](std::uint64_t, std::shared_ptr<const std::string> text) {
    clipboardText(std::move(text));
  };
  callbacks.primaryShared = [this](std::uint64_t, std::shared_ptr<const std::string> text) {
    guardedCall("the primary selection", [&] {
      if (window_.setPrimary) window_.setPrimary(std::move(text));
    });
  };
  callbacks.panelShow = [this](std::uint64_t panel, GBytes* png, double x, double y, double width,
                               double height, double scale, double alpha) {
    panelShow(panel, png, x, y, width, height, scale, alpha);
  };
  callbacks.panelAlpha = [this](std::uint64_t panel, double alpha) { panelAlpha(panel, alpha); };
  callbacks.panelClose = [this](std::uint64_t panel) { panelClose(panel); };
  callbacks.panelText = [this](std::uint64_t panel, const std::string& role,
                               const std::string& name, const std::string& description) {
    panelText(panel, PanelText{role, name, description});
  };
  return callbacks;
}

// Replaces any timer already in the slot. The source is attached by hand because g_timeout_add
// would use the default main context, which need not be context_.
void WindowResults::later(guint* source, int ms, GSourceFunc function) {
  stop(source);
  GSource* timeout = g_timeout_source_new(guint(std::max(0, ms)));
  g_source_set_callback(timeout, function, this, nullptr);
  *source = g_source_attach(timeout, context_);
  g_source_unref(timeout);
}

void WindowResults::stop(guint* source) {
  if (!*source) return;
  if (GSource* found = g_main_context_find_source_by_id(context_, *source)) g_source_destroy(found);
  *source = 0;
}

// Starts over with a full deadline and a fresh count of offers. Operations held for an unfinished
// earlier copy stay held and share the new one's outcome.
void WindowResults::clipboardText(std::shared_ptr<const std::string> text) {
  // A newer copy replaces one still waiting: it is the one the user asked for last.
  text_ = std::move(text);
  attempts_ = 0;
  stop(&retry_);
  // Armed before the first offer, since an offer can settle the copy at once and finish() must
  // then find this timer to stop it. The callback zeroes its slot because returning
  // G_SOURCE_REMOVE already removes the source.
  later(&deadline_, bounds_.waitMs, [](gpointer self) {
    auto* results = static_cast<WindowResults*>(self);
    results->deadline_ = 0;
    results->giveUp();
    return G_SOURCE_REMOVE;
  });
  state_ = State::kWaitingForKeyboard;
  offerWhenPossible();
}

// A window without hasKeyboard, or one whose check throws, counts as having the keyboard, so the
// copy is tried rather than left waiting.
void WindowResults::offerWhenPossible() {
  bool keyboard = true;
  guardedCall("asking for the keyboard",
              [&] { keyboard = !window_.hasKeyboard || window_.hasKeyboard(); });
  if (keyboard) {
    offer();
  } else {
    state_ = State::kWaitingForKeyboard;  // keyboardEntered() goes on
  }
}

void WindowResults::offer() {
  // Set before the toolkit is called: it may report back from inside setClipboard, and copyTaken()
  // and copyCancelled() ignore reports in any other state.
  state_ = State::kOffered;
  ++attempts_;
  bool offered = false;
  guardedCall("the clipboard", [&] { offered = window_.setClipboard(text_); });
  if (!offered) {
    g_warning("Trovik: the copy could not be put on the clipboard");
    // A failed offer counts as a cancelled one and uses up an attempt.
    copyCancelled();
  }
}

void WindowResults::keyboardEntered() {
  if (state_ != State::kWaitingForKeyboard) return;
  // Without this, the retry timer could fire after the keyboard's return and find a later wait of
  // the same copy.
  stop(&retry_);
  offer();
}

void WindowResults::copyCancelled() {
  if (state_ != State::kOffered) return;
  // With the default bounds, cancels of offers 1 to 3 lead to another wait and the fourth gives
  // up. If the window keeps the keyboard and each offer is refused at once, they fall at about 0,
  // 150, 300 and 450 ms, well inside the 3000 ms deadline.
  if (attempts_ >= bounds_.attempts) {
    giveUp();
    return;
  }
  bool keyboard = true;
  guardedCall("asking for the keyboard",
              [&] { keyboard = !window_.hasKeyboard || window_.hasKeyboard(); });
  state_ = State::kWaitingForKeyboard;
  // Refused although the window says it has the keyboard (the toolkit may not know yet that it
  // lost it): a moment later, unless the keyboard comes back first.
  if (keyboard) {
    later(&retry_, bounds_.retryDelayMs, [](gpointer self) {
      auto* results = static_cast<WindowResults*>(self);
      results->retry_ = 0;
      if (results->state_ == State::kWaitingForKeyboard) results->offer();
      return G_SOURCE_REMOVE;
    });
  }
}

// A report that comes after the deadline finds the state idle and changes nothing.
void WindowResults::copyTaken() {
  if (state_ != State::kOffered) return;
  confirmed();
}

void WindowResults::finish() {
  state_ = State::kIdle;
  text_.reset();
  stop(&deadline_);
  stop(&retry_);
}

void WindowResults::confirmed() {
  finish();
  // Moved out first, so an operation that leads to a new copy, and so to new held operations, does
  // not change the list being walked. Each runs under its own guard: one that throws does not stop
  // the rest.
  std::vector<std::function<void()>> held = std::move(held_);
  held_.clear();
  heldPanels_.clear();
  for (auto& operation : held) guardedCall("the panel", operation);
}

void WindowResults::giveUp() {
  if (state_ == State::kIdle) return;
  finish();
  // Its panel would say "Copied": it never shows, nor what the service still sends of it.
  suppressed_.insert(heldPanels_.begin(), heldPanels_.end());
  held_.clear();
  heldPanels_.clear();
  // Comes last, when the state is idle and the lists are empty, so the handler may start another
  // copy.
  guardedCall("telling of the failed copy", [this] { window_.copyFailed(failureMessage()); });
}

void WindowResults::panelShow(std::uint64_t panel, GBytes* png, double x, double y, double width,
                              double height, double scale, double alpha) {
  if (suppressed_.count(panel)) return;
  if (state_ == State::kIdle) {
    guardedCall("the panel",
                [&] { window_.showPanel(panel, png, x, y, width, height, scale, alpha); });
    return;
  }
  // The held operation outlives this call, so it takes its own reference to the pixels, released
  // when the operation is run or dropped.
  std::shared_ptr<GBytes> pixels(g_bytes_ref(png), g_bytes_unref);
  held_.push_back([this, panel, pixels, x, y, width, height, scale, alpha] {
    window_.showPanel(panel, pixels.get(), x, y, width, height, scale, alpha);
  });
  if (std::find(heldPanels_.begin(), heldPanels_.end(), panel) == heldPanels_.end())
    heldPanels_.push_back(panel);
}

void WindowResults::panelAlpha(std::uint64_t panel, double alpha) {
  if (suppressed_.count(panel)) return;
  if (state_ == State::kIdle) {
    guardedCall("the panel", [&] { window_.setPanelAlpha(panel, alpha); });
    return;
  }
  // The panel is not added to heldPanels_: only a show or a text ties a panel to the pending copy.
  held_.push_back([this, panel, alpha] { window_.setPanelAlpha(panel, alpha); });
}

void WindowResults::announce(std::uint64_t panel, const PanelText& text) {
  bool told = false;
  if (window_.setPanelText)
    guardedCall("the panel's text", [&] { told = window_.setPanelText(panel, text); });
  // Nothing reaches assistive technology through the window: a desktop notification says what
  // the panel says, once for the panel.
  if (told || text.role != trovik_protocol::kRoleNotification || !notified_.insert(panel).second)
    return;
  guardedCall("the panel's notification", [&] { window_.notify(text.name, text.description); });
}

void WindowResults::panelText(std::uint64_t panel, PanelText text) {
  if (suppressed_.count(panel)) return;
  if (state_ == State::kIdle) {
    announce(panel, text);
    return;
  }
  held_.push_back([this, panel, text = std::move(text)] { announce(panel, text); });
  // The text precedes the panel's show, so noting the panel here lets a copy given up between the
  // two suppress that show as well.
  if (std::find(heldPanels_.begin(), heldPanels_.end(), panel) == heldPanels_.end())
    heldPanels_.push_back(panel);
}

void WindowResults::panelClose(std::uint64_t panel) {
  notified_.erase(panel);
  // The close ends the suppression without reaching the window, and the id is forgotten, so the
  // set does not keep it.
  if (suppressed_.erase(panel)) return;
  if (state_ == State::kIdle) {
    guardedCall("the panel", [&] { window_.closePanel(panel); });
    return;
  }
  held_.push_back([this, panel] { window_.closePanel(panel); });
}

// Call it on the thread whose main context should receive the results. Later calls return the
// first object and drop their window; a call that found no bus leaves nothing set, so the next one
// tries again.
WindowResults* subscribeWindowResults(ResultsWindow window) {
  static ResultsSubscription* subscription = nullptr;
  if (subscription) return theSubscription;
  GError* error = nullptr;
  // GIO's shared connection, the client's own: the service sends the results to its name.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_warning("Trovik: no session bus: %s", error ? error->message : "");
    if (error) g_error_free(error);
    return nullptr;
  }
  theSubscription = new WindowResults(std::move(window));  // both for good
  subscription = new ResultsSubscription(bus, theSubscription->callbacks());
  // Whether an accessibility bus is there, followed from now on (without asking it to start).
  g_bus_watch_name_on_connection(
      bus, "org.a11y.Bus", G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer) { accessibilityBusOwned = true; },
      [](GDBusConnection*, const gchar*, gpointer) { accessibilityBusOwned = false; }, nullptr,
      nullptr);
  // The subscription and the name watch hold their own references to the connection.
  g_object_unref(bus);
  return theSubscription;
}

WindowResults* windowResults() {
  return theSubscription;
}

// The flag stays false until the watch first reports through the main context, so right after
// subscribing only the environment variable can make this true.
bool accessibilityBusRuns() {
  const char* address = g_getenv("AT_SPI_BUS_ADDRESS");
  return (address && *address) || accessibilityBusOwned;
}

void notifyDesktop(const std::string& summary, const std::string& body, const char* icon) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  // The call is asynchronous and keeps the connection alive until it ends, so the reference below
  // can be dropped at once. An error or the 5000 ms timeout just yields no reply.
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Trovik", guint32(0), icon, summary.c_str(), body.c_str(),
                    &actions, &hints, gint32(-1)),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply) g_variant_unref(reply);
      },
      nullptr);
  g_object_unref(bus);
}

}  // namespace trovik_plugin
