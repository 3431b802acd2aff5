// trovik-desktop: the extension service's hands on the X11 display (see DesktopHelper.h). The
// service starts it with its end of a socket pair on descriptor 3 and speaks D-Bus to it, peer to
// peer: Open() connects to the display, Place() tells where the pointer is, and the results of
// each action come as the signals a file manager on Wayland gets (ClipboardText, PanelText,
// PanelShow, PanelAlpha, PanelClose), applied here through the gtk3-x11 backend. When the service's
// end closes, the panels go, and the helper serves the CLIPBOARD until another client takes it.
#include <gio/gio.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "host/protocol/Names.h"
#include "host/protocol/Results.h"
#include "host/service/DesktopHelper.h"
#include "platform/appkit/backend/gtk3-x11/Gtk3X11Backend.h"
#include "protocol/DesktopInterface.h"

namespace {

namespace desktop_wire = trovik_protocol::desktop_wire;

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

trovik_protocol::Rect rectOf(NSRect r) {
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// Where the pointer is, as a request context: the codec the service reads it with.
GVariant* placeVariant() {
  gtk3_x11_backend::PointerPlace place = gtk3_x11_backend::pointerPlace();
  trovik_protocol::RequestContext context;
  context.display = "x11";
  const NSPoint pointer = remote_backend::toCaller(place.pointer);
  context.pointer = std::make_pair(pointer.x, pointer.y);
  context.modifiers = guint32(place.modifiers);
  if (place.screen.frame.size.width > 0 && place.screen.frame.size.height > 0) {
    context.monitor = rectOf(remote_backend::toCaller(place.screen.frame));
    context.workarea = rectOf(remote_backend::toCaller(place.screen.visibleFrame));
    context.scale = place.screen.backingScaleFactor;
  }
  // The desktop's text scale, light or dark, contrast and motion, for the panel to be drawn in
  // (the backend keeps the text scale within the context's bounds).
  const AppearanceRecord& look = place.appearance;
  context.appearance =
      trovik_protocol::Appearance{look.textScale, look.dark, look.highContrast, look.reduceMotion};
  return desktop_wire::Place::out(context.toVariant());
}

void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                  GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  if (g_str_equal(method, desktop_wire::Open::kName)) {
    std::string why;
    opened = opened || gtk3_x11_backend::install(why);
    if (!opened) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.trovik.Desktop1.Error.NoDisplay",
                                                 why.c_str());
      return;
    }
    g_dbus_method_invocation_return_value(invocation, desktop_wire::Open::out());
  } else if (g_str_equal(method, desktop_wire::Place::kName) && opened) {
    g_dbus_method_invocation_return_value(invocation, placeVariant());
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.trovik.Desktop1.Error.NotOpen",
                                               "the display is not open");
  }
}

// On GDBus's own thread: the service's results, in the order it sent them. The copy's memfd is
// read here, off the main thread.
GDBusMessage* results(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming) return message;
  trovik_protocol::Result result;
  std::string problem;
  switch (trovik_protocol::decodeResult(message, result, problem)) {
    case trovik_protocol::Decoded::kNotResult:
      return message;
    case trovik_protocol::Decoded::kBad:
      std::fprintf(stderr, "trovik-desktop: %s\n", problem.c_str());
      return message;
    case trovik_protocol::Decoded::kResult:
      break;
  }
  if (auto* copy = std::get_if<trovik_protocol::ClipboardText>(&result)) {
    onMain([text = copy->text] {
      if (!gtk3_x11_backend::putText(text)) {
        std::fprintf(stderr, "trovik-desktop: cannot take the CLIPBOARD\n");
      }
      // The copy before is gone: what it took goes back to the system, as the service gives back
      // what a large copy took once it is idle. Again a moment later: what GTK made to serve it to
      // a client it lets go only once that transfer has ended.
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
  } else if (auto* primary = std::get_if<trovik_protocol::PrimaryText>(&result)) {
    // The same text on PRIMARY too (the user's option, which the service reads).
    onMain([text = primary->text] {
      if (!gtk3_x11_backend::putPrimaryText(text)) {
        std::fprintf(stderr, "trovik-desktop: cannot take the PRIMARY selection\n");
      }
    });
  } else if (auto* text = std::get_if<trovik_protocol::PanelText>(&result)) {
    WindowAccessibilityRecord record;
    record.role = text->role == trovik_protocol::kRoleNotification
                      ? WindowAccessibilityRecord::Role::notification
                      : WindowAccessibilityRecord::Role::window;
    record.name = text->name;
    record.description = text->description;
    onMain([panel = text->panel, record] { gtk3_x11_backend::setPanelText(panel, record); });
  } else if (auto* show = std::get_if<trovik_protocol::PanelShow>(&result)) {
    gsize size = 0;
    const void* data = g_bytes_get_data(show->png.get(), &size);
    auto png = std::make_shared<const std::string>(static_cast<const char*>(data), size);
    NSRect frame = remote_backend::toPlatform(
        NSMakeRect(show->frame.x, show->frame.y, show->frame.width, show->frame.height));
    onMain([panel = show->panel, png, frame, scale = show->scale, alpha = show->alpha] {
      if (serviceLeft) return;
      if (!gtk3_x11_backend::showPanel(panel, *png, frame, scale, alpha)) {
        std::fprintf(stderr, "trovik-desktop: panel %llu came without a picture\n",
                     static_cast<unsigned long long>(panel));
      }
    });
  } else if (auto* alpha = std::get_if<trovik_protocol::PanelAlpha>(&result)) {
    onMain([panel = alpha->panel, value = alpha->alpha] {
      if (!serviceLeft) gtk3_x11_backend::setPanelAlpha(panel, value);
    });
  } else if (auto* close = std::get_if<trovik_protocol::PanelClose>(&result)) {
    onMain([panel = close->panel] { gtk3_x11_backend::closePanel(panel); });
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
  static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(service, desktop_helper::kObjectPath,
                                    const_cast<GDBusInterfaceInfo*>(&org_trovik_desktop1_interface),
                                    &vtable, nullptr, nullptr, nullptr);
  g_dbus_connection_add_filter(service, results, nullptr, nullptr);
  g_signal_connect(service, "closed", G_CALLBACK(serviceGone), nullptr);
  g_main_loop_run(loop);
  // Taken apart in order while GTK is whole: no panel is left for a static destructor.
  gtk3_x11_backend::closeAllPanels();
  return 0;
}
