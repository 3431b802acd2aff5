#include "host/service/CallerResults.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/plugins/common/HostSettings.h"

namespace caller_results {

namespace {

constexpr double kMaxScale = 8;
constexpr double kMinTextScale = 0.5, kMaxTextScale = 4;
constexpr NSEventModifierFlags kKnownModifiers =
    NSEventModifierFlagShift | NSEventModifierFlagControl | NSEventModifierFlagOption |
    NSEventModifierFlagCommand;

GVariant* lookup(GVariant* context, const char* key, const char* type) {
  if (!context || !g_variant_is_of_type(context, G_VARIANT_TYPE_VARDICT)) return nullptr;
  return g_variant_lookup_value(context, key, G_VARIANT_TYPE(type));
}

std::optional<std::string> stringOf(GVariant* context, const char* key) {
  GVariant* value = lookup(context, key, "s");
  if (!value) return std::nullopt;
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

std::optional<NSRect> rectOf(GVariant* context, const char* key) {
  GVariant* value = lookup(context, key, "(dddd)");
  if (!value) return std::nullopt;
  double x, y, w, h;
  g_variant_get(value, "(dddd)", &x, &y, &w, &h);
  g_variant_unref(value);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || w < 0 ||
      h < 0) {
    return std::nullopt;
  }
  return NSMakeRect(x, y, w, h);
}

std::optional<NSPoint> pointOf(GVariant* context, const char* key) {
  GVariant* value = lookup(context, key, "(dd)");
  if (!value) return std::nullopt;
  double x, y;
  g_variant_get(value, "(dd)", &x, &y);
  g_variant_unref(value);
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return NSMakePoint(x, y);
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class SignalSink : public remote_backend::ResultSink {
 public:
  SignalSink(GDBusConnection* connection, std::string caller, std::uint64_t actionId)
      : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
        caller_(std::move(caller)),
        actionId_(actionId) {}
  ~SignalSink() override { g_object_unref(connection_); }

  void clipboardText(std::shared_ptr<const std::string> text) override {
    sendText("ClipboardText", *text);
    // The user's option (the host's own key, read afresh for each copy): PRIMARY as well.
    if (trovik_settings::primarySelection()) sendText("PrimaryText", *text);
  }

  void panelShow(std::uint64_t panel, const std::string& png, NSRect frame, double scale,
                 double alpha) override {
    GVariant* pixels =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, png.data(), png.size(), sizeof(char));
    emit("PanelShow",
         g_variant_new("(t@ay(dddd)dd)", guint64(panel), pixels, frame.origin.x, frame.origin.y,
                       frame.size.width, frame.size.height, scale, alpha));
  }
  void panelText(std::uint64_t panel, const WindowAccessibilityRecord& text) override {
    const char* role =
        text.role == WindowAccessibilityRecord::Role::notification ? "notification" : "window";
    emit("PanelText", g_variant_new("(tsss)", guint64(panel), role, text.name.c_str(),
                                    text.description.c_str()));
  }
  void panelAlpha(std::uint64_t panel, double alpha) override {
    emit("PanelAlpha", g_variant_new("(td)", guint64(panel), alpha));
  }
  void panelClose(std::uint64_t panel) override {
    emit("PanelClose", g_variant_new("(t)", guint64(panel)));
  }

 private:
  // A text signal: the bytes in a sealed memfd of their own.
  void sendText(const char* member, const std::string& text) {
    int fd = sealedMemfd("trovik-clipboard", text);
    if (fd < 0) {
      std::fprintf(stderr, "trovik-extension: cannot hand the copy to %s: %s\n", receiver(),
                   std::strerror(errno));
      return;
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the fd
    GDBusMessage* message = g_dbus_message_new_signal(kObjectPath, kInterface, member);
    if (!caller_.empty()) g_dbus_message_set_destination(message, caller_.c_str());
    g_dbus_message_set_unix_fd_list(message, fds);
    g_dbus_message_set_body(
        message, g_variant_new("(tht)", guint64(actionId_), gint32(0), guint64(text.size())));
    GError* error = nullptr;
    if (!g_dbus_connection_send_message(connection_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                        nullptr, &error)) {
      report(member, error);
    }
    g_object_unref(message);
    g_object_unref(fds);
  }

  void emit(const char* name, GVariant* parameters) {
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(connection_, caller_.empty() ? nullptr : caller_.c_str(),
                                       kObjectPath, kInterface, name, parameters, &error)) {
      report(name, error);
    }
  }
  const char* receiver() const { return caller_.empty() ? "the peer" : caller_.c_str(); }
  void report(const char* signal, GError* error) {
    // A caller that has left the bus cannot be told; nothing else to do.
    std::fprintf(stderr, "trovik-extension: cannot send %s to %s: %s\n", signal, receiver(),
                 error->message);
    g_error_free(error);
  }

  GDBusConnection* connection_;
  std::string caller_;
  std::uint64_t actionId_;
};

}  // namespace

bool wanted(GVariant* context) {
  return stringOf(context, "results") == "caller";
}

remote_backend::CallerPlace placeOf(GVariant* context) {
  remote_backend::CallerPlace place;
  place.windowCoordinates = stringOf(context, "display") == "wayland";
  place.window = rectOf(context, "window");
  place.monitor = rectOf(context, "monitor");
  place.workarea = rectOf(context, "workarea");
  place.pointer = pointOf(context, "pointer");
  if (GVariant* scale = lookup(context, "scale", "d")) {
    double value = g_variant_get_double(scale);
    g_variant_unref(scale);
    if (std::isfinite(value) && value > 0 && value <= kMaxScale) place.scale = value;
  }
  if (GVariant* modifiers = lookup(context, "modifiers", "u")) {
    place.modifiers = g_variant_get_uint32(modifiers) & kKnownModifiers;
    g_variant_unref(modifiers);
  }
  if (GVariant* appearance = lookup(context, "appearance", "(dbbb)")) {
    double textScale = 1;
    gboolean dark = TRUE, highContrast = FALSE, reduceMotion = FALSE;
    g_variant_get(appearance, "(dbbb)", &textScale, &dark, &highContrast, &reduceMotion);
    g_variant_unref(appearance);
    if (std::isfinite(textScale) && textScale >= kMinTextScale && textScale <= kMaxTextScale) {
      place.appearance.textScale = textScale;
    }
    place.appearance.dark = dark;
    place.appearance.highContrast = highContrast;
    place.appearance.reduceMotion = reduceMotion;
  }
  return place;
}

std::shared_ptr<remote_backend::ResultSink> signalSink(GDBusConnection* connection,
                                                       std::string caller, std::uint64_t actionId) {
  return std::make_shared<SignalSink>(connection, std::move(caller), actionId);
}

int sealedMemfd(const char* name, const std::string& bytes) {
  int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (!writeAll(fd, bytes.data(), bytes.size()) ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace caller_results
