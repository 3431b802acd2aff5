#include "platform/appkit/backend/desktop/DesktopBackend.h"

#include <gdk/gdkx.h>

#include <cstdlib>

#include "platform/appkit/backend/desktop/DesktopParts.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/glib/GLibRunLoop.h"

namespace {

std::shared_ptr<GtkPasteboardServer> pasteboard;
std::shared_ptr<X11DesktopState> desktop;
bool ready = false;
std::string failure;

bool connect(std::string& why) {
  if (!isMainThread()) {
    why = "the desktop backend must be installed on the main thread";
    return false;
  }
  if (!gdk_display_get_default()) {  // inside a GTK program there is a display already
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
      why = "no display: DISPLAY is not set";
      return false;
    }
    // Our windows and menus need no accessibility bus; without one GTK would complain.
    setenv("NO_AT_BRIDGE", "1", 0);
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
  return true;
}

}  // namespace

X11DesktopState& x11DesktopState() {
  return *desktop;
}

namespace desktop_backend {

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
  static const auto windows = std::make_shared<GtkWindowServer>();
  static const auto workspace = std::make_shared<GioWorkspaceServer>();
  setAppKitBackend({pasteboard, windows, desktop, workspace});
  attachMainQueueToGLib();
  return true;
}

bool ownsClipboard() {
  return ready && pasteboard->owned();
}

void serveClipboardUntilTaken() {
  if (!ownsClipboard()) return;
  GdkDisplay* display = gdk_display_get_default();
  if (gdk_display_supports_clipboard_persistence(display)) {
    // A clipboard manager runs: it copies the text now and serves it once we are gone.
    gtk_clipboard_store(pasteboard->clipboard());
    return;
  }
  while (pasteboard->owned()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace desktop_backend
