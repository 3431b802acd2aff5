#include "platform/appkit/backend/gtk3-x11/Gtk3X11Backend.h"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <string>

#include "platform/appkit/backend/gtk3-x11/Gtk3X11Parts.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/glib/GLibRunLoop.h"

namespace {

std::shared_ptr<GtkPasteboardServer> pasteboard;
std::shared_ptr<X11DesktopState> desktop;
std::shared_ptr<GtkWindowServer> windows;
std::shared_ptr<GioWorkspaceServer> workspace;
bool ready = false;
std::string failure;

// Whether assistive technology listens: an accessibility bus given by address, or the desktop's
// bus launcher on the session bus (asked without starting it).
bool accessibilityBusRuns() {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return true;
  if (!gtk3_x11_backend::sessionBusIsThere()) return false;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  g_object_unref(session);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

bool connect(std::string& why) {
  if (!isMainThread()) {
    why = "the gtk3-x11 backend must be installed on the main thread";
    return false;
  }
  if (!gdk_display_get_default()) {  // inside a GTK program there is a display already
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
      // Wayland alone offers no CLIPBOARD to own and no place to put a window: X11 it is.
      why = "needs an X11 display, and DISPLAY is not set";
      return false;
    }
    // Our panels are announced to assistive technology through GTK's accessibility bridge, when
    // there is an accessibility bus to announce them on; without one GTK would complain.
    if (!accessibilityBusRuns()) setenv("NO_AT_BRIDGE", "1", 0);
    // Nor OpenGL: we draw with Cairo, and GDK's probe of GLX at start would load the system's GL
    // driver (with llvmpipe, LLVM: some 50 MB resident) for nothing.
    setenv("GDK_GL", "disable", 0);
    gdk_set_allowed_backends("x11");
    // The C locale stays as the program set it: our text goes through ICU, and what the program
    // prints (numbers in reports) must not change with the user's locale.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) {
      why = std::string("cannot open the display \"") + name + "\"";
      return false;
    }
  }
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    why = "the display is not an X11 display";
    return false;
  }
  pasteboard = std::make_shared<GtkPasteboardServer>();
  desktop = std::make_shared<X11DesktopState>();
  windows = std::make_shared<GtkWindowServer>(desktop);
  workspace = std::make_shared<GioWorkspaceServer>();
  return true;
}

}  // namespace

namespace gtk3_x11_backend {

bool sessionBusIsThere() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime &&
         g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

bool install(std::string& why) {
  static bool tried = false;
  if (!tried) {
    tried = true;
    ready = connect(failure);
  }
  if (!ready) {
    why = failure;
    return false;
  }
  // Again on every call: a test may have put the memory backend back in between.
  setAppKitBackend({pasteboard, windows, desktop, workspace});
  attachMainQueueToGLib();
  return true;
}

std::shared_ptr<GtkPasteboardServer> installedPasteboard() {
  return ready ? pasteboard : nullptr;
}
std::shared_ptr<X11DesktopState> installedDesktop() {
  return ready ? desktop : nullptr;
}
std::shared_ptr<GtkWindowServer> installedWindows() {
  return ready ? windows : nullptr;
}

bool ownsClipboard() {
  return ready && pasteboard->owned();
}

void serveClipboardUntilTaken() {
  if (!ownsClipboard()) return;
  GdkDisplay* display = gdk_display_get_default();
  if (gdk_display_supports_clipboard_persistence(display)) {
    // A clipboard manager runs: it is asked to copy the text now. Its answer does not mean that
    // it has: a Wayland compositor's X11 bridge owns CLIPBOARD_MANAGER, answers at once and
    // only then asks us for the text, so whoever leaves here loses the copy. A manager that did
    // copy it takes the CLIPBOARD, which ends the wait below.
    gtk_clipboard_store(pasteboard->clipboard());
  }
  while (pasteboard->owned()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace gtk3_x11_backend
