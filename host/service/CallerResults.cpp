/*
 * Turns an action's results into signals for one receiver, and a request's context into the place
 * those results are positioned by. Each sink method wraps its arguments in the matching result
 * type and passes it to send(), which sends it before returning and logs a failure instead of
 * raising it, so an action runs on when its receiver is gone. sendFailure takes the same path
 * without a sink. An empty caller name stands for the single peer of a connection without bus
 * names.
 */
#include "host/service/CallerResults.h"

#include <cstdio>

#include "host/plugins/common/HostSettings.h"
#include "host/protocol/Names.h"
#include "host/protocol/Results.h"

namespace caller_results {

namespace {

NSRect rectOf(const trovik_protocol::Rect& r) {
  return NSMakeRect(r.x, r.y, r.width, r.height);
}

// Keeps an absent rectangle absent, so that it is not mistaken for one of zero size at the origin.
std::optional<NSRect> rectOf(const std::optional<trovik_protocol::Rect>& r) {
  if (!r) return std::nullopt;
  return rectOf(*r);
}

// `signal` serves the log line only; the kind of message sent follows from the type held in
// `result`.
bool send(GDBusConnection* connection, const std::string& caller,
          const trovik_protocol::Result& result, const char* signal) {
  GError* error = nullptr;
  if (trovik_protocol::sendResult(connection, caller.empty() ? nullptr : caller.c_str(), result,
                                  &error)) {
    return true;
  }
  // A caller that has left the bus cannot be told; nothing else to do.
  std::fprintf(stderr, "trovik-extension: cannot send %s to %s: %s\n", signal,
               caller.empty() ? "the peer" : caller.c_str(), error ? error->message : "");
  if (error) g_error_free(error);
  return false;
}

class SignalSink : public remote_backend::ResultSink {
 public:
  // Takes its own reference, so whoever creates the sink may drop theirs at once, as
  // HelperSink::current() does.
  SignalSink(GDBusConnection* connection, std::string caller, std::uint64_t actionId)
      : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
        caller_(std::move(caller)),
        actionId_(actionId) {}
  ~SignalSink() override { g_object_unref(connection_); }

  void clipboardText(std::shared_ptr<const std::string> text) override {
    // Shares the text instead of moving it, because the primary selection may need it next.
    send(connection_, caller_, trovik_protocol::ClipboardText{actionId_, text}, "ClipboardText");
    // The user's option (the host's own key, read afresh for each copy): PRIMARY as well.
    if (trovik_settings::primarySelection()) {
      send(connection_, caller_, trovik_protocol::PrimaryText{actionId_, std::move(text)},
           "PrimaryText");
    }
  }
  void panelShow(std::uint64_t panel, const std::string& png, NSRect frame, double scale,
                 double alpha) override {
    // Sent before this returns: the pixels need not be copied into the bytes.
    std::shared_ptr<GBytes> pixels(g_bytes_new_static(png.data(), png.size()), g_bytes_unref);
    // These bytes only point into `png`, which belongs to the calling code. If sending were ever
    // put off until after the return, the pixels would have to be copied first.
    send(connection_, caller_,
         trovik_protocol::PanelShow{
             panel,
             pixels,
             {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height},
             scale,
             alpha},
         "PanelShow");
  }
  void panelText(std::uint64_t panel, const WindowAccessibilityRecord& text) override {
    // Every role other than notification is announced as a window.
    const char* role = text.role == WindowAccessibilityRecord::Role::notification
                           ? trovik_protocol::kRoleNotification
                           : trovik_protocol::kRoleWindow;
    send(connection_, caller_, trovik_protocol::PanelText{panel, role, text.name, text.description},
         "PanelText");
  }
  void panelAlpha(std::uint64_t panel, double alpha) override {
    send(connection_, caller_, trovik_protocol::PanelAlpha{panel, alpha}, "PanelAlpha");
  }
  void panelClose(std::uint64_t panel) override {
    send(connection_, caller_, trovik_protocol::PanelClose{panel}, "PanelClose");
  }

 private:
  GDBusConnection* connection_;
  std::string caller_;
  // Sent with the two text results only; the panel results carry their panel's id instead.
  std::uint64_t actionId_;
};

}  // namespace

// What the context leaves out keeps CallerPlace's default: a context with scale 2 and no pointer
// sets the scale and leaves the pointer untouched.
remote_backend::CallerPlace placeOf(const trovik_protocol::RequestContext& context) {
  remote_backend::CallerPlace place;
  // True for exactly "wayland"; any other value, or none, leaves window coordinates off.
  place.windowCoordinates = context.display == std::string("wayland");
  place.window = rectOf(context.window);
  place.monitor = rectOf(context.monitor);
  place.workarea = rectOf(context.workarea);
  if (context.pointer) place.pointer = NSMakePoint(context.pointer->first, context.pointer->second);
  if (context.scale) place.scale = *context.scale;
  if (context.modifiers) place.modifiers = NSEventModifierFlags(*context.modifiers);
  // The four appearance values come together or not at all.
  if (context.appearance) {
    place.appearance.textScale = context.appearance->textScale;
    place.appearance.dark = context.appearance->dark;
    place.appearance.highContrast = context.appearance->highContrast;
    place.appearance.reduceMotion = context.appearance->reduceMotion;
  }
  return place;
}

std::shared_ptr<remote_backend::ResultSink> signalSink(GDBusConnection* connection,
                                                       std::string caller, std::uint64_t actionId) {
  return std::make_shared<SignalSink>(connection, std::move(caller), actionId);
}

void sendFailure(GDBusConnection* connection, const std::string& caller, std::uint64_t actionId,
                 const char* reason, const std::string& message) {
  // `reason` must not be null here, since it becomes a std::string; ActionTargets::failed puts the
  // general reason in place of a null one before calling.
  send(connection, caller, trovik_protocol::ActionFailed{actionId, reason, message},
       "ActionFailed");
}

}  // namespace caller_results
