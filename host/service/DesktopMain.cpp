// trovik-desktop: the extension service's hands on the X11 display (see DesktopHelper.h). The
// service starts it with its end of a socket pair on descriptor 3 and speaks D-Bus to it, peer to
// peer: Open() connects to the display, Place() tells where the pointer is, and the results of
// each action come as the signals a file manager on Wayland gets (ClipboardText, PanelText,
// PanelShow, PanelAlpha, PanelClose), applied here through the gtk3-x11 backend. When the service's
// end closes, the panels go, and the helper serves the CLIPBOARD until another client takes it.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "host/service/CallerResults.h"
#include "host/service/DesktopHelper.h"
#include "platform/appkit/backend/gtk3-x11/Gtk3X11Backend.h"

namespace {

constexpr char kIntrospection[] =
    "<node><interface name='org.trovik.Desktop1'>"
    "<method name='Open'/>"
    "<method name='Place'><arg name='place' type='a{sv}' direction='out'/></method>"
    "</interface></node>";

GMainLoop* loop = nullptr;
bool opened = false;
// Main thread: the service's end has closed. Panels it sent before it went but that come later
// (a helper that was stopped reads them after the close) are not shown any more.
bool serviceLeft = false;
// Main thread: the length of the copy on the CLIPBOARD.
std::size_t heldLength = 0;
// A copy at least this long leaves the heap with room that is worth handing back once it goes.
constexpr std::size_t kLargeCopy = std::size_t{1} << 20;
constexpr guint kTrimAgainMs = 1000;

// Runs `work` on the main context, in the order of the calls.
void onMain(std::function<void()> work) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return gboolean(G_SOURCE_REMOVE);
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GVariant* rectVariant(NSRect r) {
  return g_variant_new("(dddd)", r.origin.x, r.origin.y, r.size.width, r.size.height);
}

GVariant* placeVariant() {
  gtk3_x11_backend::PointerPlace place = gtk3_x11_backend::pointerPlace();
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "display", g_variant_new_string("x11"));
  const NSPoint pointer = remote_backend::toCaller(place.pointer);
  g_variant_builder_add(&builder, "{sv}", "pointer", g_variant_new("(dd)", pointer.x, pointer.y));
  g_variant_builder_add(&builder, "{sv}", "modifiers",
                        g_variant_new_uint32(guint32(place.modifiers)));
  if (place.screen.frame.size.width > 0 && place.screen.frame.size.height > 0) {
    g_variant_builder_add(&builder, "{sv}", "monitor",
                          rectVariant(remote_backend::toCaller(place.screen.frame)));
    g_variant_builder_add(&builder, "{sv}", "workarea",
                          rectVariant(remote_backend::toCaller(place.screen.visibleFrame)));
    g_variant_builder_add(&builder, "{sv}", "scale",
                          g_variant_new_double(place.screen.backingScaleFactor));
  }
  // The desktop's text scale, light or dark, contrast and motion, for the panel to be drawn in.
  const AppearanceRecord& look = place.appearance;
  g_variant_builder_add(&builder, "{sv}", "appearance",
                        g_variant_new("(dbbb)", look.textScale, gboolean(look.dark),
                                      gboolean(look.highContrast), gboolean(look.reduceMotion)));
  return g_variant_new("(@a{sv})", g_variant_builder_end(&builder));
}

void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                  GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  if (g_str_equal(method, "Open")) {
    std::string why;
    opened = opened || gtk3_x11_backend::install(why);
    if (!opened) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.trovik.Desktop1.Error.NoDisplay",
                                                 why.c_str());
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_str_equal(method, "Place") && opened) {
    g_dbus_method_invocation_return_value(invocation, placeVariant());
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.trovik.Desktop1.Error.NotOpen",
                                               "the display is not open");
  }
}

// The copy's text from its sealed memfd: sealed against writing and shrinking, so that what is
// read is what was sent, and at least as long as it says.
std::shared_ptr<const std::string> sealedText(int fd, guint64 length) {
  int seals = fcntl(fd, F_GET_SEALS);
  struct stat info {};
  if (seals < 0 || (seals & (F_SEAL_WRITE | F_SEAL_SHRINK)) != (F_SEAL_WRITE | F_SEAL_SHRINK) ||
      fstat(fd, &info) != 0 || info.st_size < 0 || guint64(info.st_size) < length ||
      length > caller_results::kMaxText) {
    return nullptr;
  }
  if (length == 0) return std::make_shared<const std::string>();
  void* bytes = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (bytes == MAP_FAILED) return nullptr;
  auto text = std::make_shared<const std::string>(static_cast<const char*>(bytes), length);
  munmap(bytes, length);
  return text;
}

// The text a results signal carries in its memfd, or null (said on standard error).
std::shared_ptr<const std::string> textOf(GDBusMessage* message, GVariant* body) {
  guint64 action = 0, length = 0;
  gint32 index = -1;
  g_variant_get(body, "(tht)", &action, &index, &length);
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(message);
  int fd = fds && index >= 0 && index < g_unix_fd_list_get_length(fds)
               ? g_unix_fd_list_get(fds, index, nullptr)
               : -1;
  if (fd < 0) return nullptr;
  std::shared_ptr<const std::string> text = sealedText(fd, length);
  close(fd);
  if (!text) std::fprintf(stderr, "trovik-desktop: the copy was not a sealed text of its length\n");
  return text;
}

// The same text on PRIMARY too (the user's option, which the service reads).
void primaryText(GDBusMessage* message, GVariant* body) {
  std::shared_ptr<const std::string> text = textOf(message, body);
  if (!text) return;
  onMain([text] {
    if (!gtk3_x11_backend::putPrimaryText(text))
      std::fprintf(stderr, "trovik-desktop: cannot take the PRIMARY selection\n");
  });
}

void clipboardText(GDBusMessage* message, GVariant* body) {
  guint64 action = 0, length = 0;
  gint32 index = -1;
  g_variant_get(body, "(tht)", &action, &index, &length);
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(message);
  int fd = fds && index >= 0 && index < g_unix_fd_list_get_length(fds)
               ? g_unix_fd_list_get(fds, index, nullptr)
               : -1;
  if (fd < 0) return;
  std::shared_ptr<const std::string> text = sealedText(fd, length);
  close(fd);
  if (!text) {
    std::fprintf(stderr, "trovik-desktop: the copy was not a sealed text of its length\n");
    return;
  }
  onMain([text] {
    if (!gtk3_x11_backend::putText(text)) {
      std::fprintf(stderr, "trovik-desktop: cannot take the CLIPBOARD\n");
    }
    // The copy before is gone: what it took goes back to the system, as the service gives back
    // what a large copy took once it is idle. Again a moment later: what GTK made to serve it to a
    // client it lets go only once that transfer has ended.
    if (heldLength >= kLargeCopy) {
      malloc_trim(0);
      g_timeout_add(
          kTrimAgainMs,
          [](gpointer) {
            malloc_trim(0);
            return gboolean(G_SOURCE_REMOVE);
          },
          nullptr);
    }
    heldLength = text->size();
  });
}

// On GDBus's own thread: the service's results, in the order it sent them. The copy's memfd is
// read here, off the main thread.
GDBusMessage* results(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
      g_strcmp0(g_dbus_message_get_interface(message), caller_results::kInterface) != 0) {
    return message;
  }
  const char* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  if (!member || !body) return message;
  if (g_str_equal(member, "ClipboardText") && g_variant_is_of_type(body, G_VARIANT_TYPE("(tht)"))) {
    clipboardText(message, body);
  } else if (g_str_equal(member, "PrimaryText") &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(tht)"))) {
    primaryText(message, body);
  } else if (g_str_equal(member, "PanelShow") &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(tay(dddd)dd)"))) {
    guint64 panel = 0;
    GVariant* pixels = nullptr;
    double x, y, w, h, scale, alpha;
    g_variant_get(body, "(t@ay(dddd)dd)", &panel, &pixels, &x, &y, &w, &h, &scale, &alpha);
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(pixels, &size, 1);
    auto png = std::make_shared<const std::string>(static_cast<const char*>(data), size);
    g_variant_unref(pixels);
    NSRect frame = remote_backend::toPlatform(NSMakeRect(x, y, w, h));
    onMain([=] {
      if (serviceLeft) return;
      if (!gtk3_x11_backend::showPanel(panel, *png, frame, scale, alpha)) {
        std::fprintf(stderr, "trovik-desktop: panel %llu came without a picture\n",
                     static_cast<unsigned long long>(panel));
      }
    });
  } else if (g_str_equal(member, "PanelText") &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(tsss)"))) {
    guint64 panel = 0;
    const char *role = nullptr, *name = nullptr, *description = nullptr;
    g_variant_get(body, "(t&s&s&s)", &panel, &role, &name, &description);
    WindowAccessibilityRecord text;
    text.role = g_str_equal(role, "notification") ? WindowAccessibilityRecord::Role::notification
                                                  : WindowAccessibilityRecord::Role::window;
    text.name = name;
    text.description = description;
    onMain([panel, text] { gtk3_x11_backend::setPanelText(panel, text); });
  } else if (g_str_equal(member, "PanelAlpha") &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(td)"))) {
    guint64 panel = 0;
    double alpha = 0;
    g_variant_get(body, "(td)", &panel, &alpha);
    onMain([=] {
      if (!serviceLeft) gtk3_x11_backend::setPanelAlpha(panel, alpha);
    });
  } else if (g_str_equal(member, "PanelClose") &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(t)"))) {
    guint64 panel = 0;
    g_variant_get(body, "(t)", &panel);
    onMain([=] { gtk3_x11_backend::closePanel(panel); });
  }
  return message;
}

// The service has gone: no panel of its fades or closes any more, and the copy stays on the
// CLIPBOARD until another client takes it.
void serviceGone(GDBusConnection*, gboolean, GError*, gpointer) {
  onMain([] {
    serviceLeft = true;
    gtk3_x11_backend::closeAllPanels();
    if (opened) gtk3_x11_backend::serveClipboardUntilTaken();
    g_main_loop_quit(loop);
  });
}

}  // namespace

int main() {
  // Its output may be a pipe that is gone by the time it writes.
  signal(SIGPIPE, SIG_IGN);
  // GTK's first theme load would otherwise have GIO take the desktop's virtual file system, whose
  // daemon D-Bus would start (with its helpers) where none runs, for a process that reads only
  // GTK's own resources. It starts no program that could want the variable.
  if (!g_getenv("GIO_USE_VFS")) g_setenv("GIO_USE_VFS", "local", TRUE);
  // Nothing of the service's but the socket: it may run for hours after the service has left.
  close_range(desktop_helper::kSocketFd + 1, ~0U, 0);
  if (chdir("/") != 0) return 1;
  GError* error = nullptr;
  GSocket* socket = g_socket_new_from_fd(desktop_helper::kSocketFd, &error);
  if (!socket) {
    std::fprintf(stderr, "trovik-desktop: no socket on descriptor %d: %s\n",
                 desktop_helper::kSocketFd, error->message);
    return 2;
  }
  GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
  g_object_unref(socket);
  GDBusConnection* service = g_dbus_connection_new_sync(
      G_IO_STREAM(stream), nullptr, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr,
      &error);
  g_object_unref(stream);
  if (!service) {
    std::fprintf(stderr, "trovik-desktop: no connection to the service: %s\n", error->message);
    return 2;
  }
  g_dbus_connection_set_exit_on_close(service, FALSE);
  loop = g_main_loop_new(nullptr, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(service, desktop_helper::kObjectPath, node->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  g_dbus_connection_add_filter(service, results, nullptr, nullptr);
  g_signal_connect(service, "closed", G_CALLBACK(serviceGone), nullptr);
  g_main_loop_run(loop);
  // Taken apart in order while GTK is whole: no panel is left for a static destructor.
  gtk3_x11_backend::closeAllPanels();
  return 0;
}
