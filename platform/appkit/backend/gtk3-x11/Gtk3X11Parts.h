// The parts of the GTK 3 on X11 backend. Private to platform/.
#pragma once

#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

#include "platform/appkit/backend/Backend.h"
#include "platform/appkit/backend/PasteboardRecord.h"

// The general pasteboard as the CLIPBOARD selection. Items and the change count are kept in a
// record in this process; a string written makes this process the CLIPBOARD's owner (on the
// main thread, at once or as soon as the main context runs), serving the text under the text
// targets of GTK's own text (UTF8_STRING, STRING in Latin-1, TEXT, ...), always as valid text.
// When another client takes the CLIPBOARD, the items
// are gone and the change count moves on, and reads ask the new owner.
class GtkPasteboardServer : public PasteboardServer {
 public:
  GtkPasteboardServer();
  long clearContents() override;
  long changeCount() override;
  bool write(const NSPasteboardType& type, std::shared_ptr<const std::string> bytes) override;
  std::shared_ptr<const std::string> read(const NSPasteboardType& type) override;
  std::vector<NSPasteboardType> types() override;

  bool owned() const { return owned_.load(); }
  GtkClipboard* clipboard() const { return clipboard_; }

 private:
  void claim();
  static void serve(GtkClipboard*, GtkSelectionData* data, guint, gpointer self);
  static void taken(GtkClipboard*, gpointer self);
  std::shared_ptr<const std::string> readForeign();

  PasteboardRecord record_;
  GtkClipboard* clipboard_;
  std::atomic<bool> owned_{false};
  std::atomic<bool> foreign_{false};  // another client took the CLIPBOARD after our last write
  bool reclaiming_ = false;           // main thread: our own claim replaces our own ownership
};

// Screens from the monitors (read on the main thread, kept for other threads); the pointer and the
// modifier keys from a display connection of its own, asked at the moment of the call. Everything
// in points, as GDK gives the monitors: X11's pointer, in device pixels, is divided by the scale.
class X11DesktopState : public DesktopState {
 public:
  X11DesktopState();
  ~X11DesktopState() override;
  std::vector<ScreenRecord> screens() override;
  NSPoint mouseLocation() override;
  NSEventModifierFlags modifierFlags() override;
  // Read from GTK's settings, the desktop's (GNOME's) settings and the environment on the main
  // thread; other threads get what was read last.
  AppearanceRecord appearance() override;

  // A rectangle in global coordinates (origin bottom left of the primary monitor, y up) as X11
  // places it (top left of the root window, y down).
  GdkRectangle fromGlobal(NSRect rect);

 private:
  void refreshScreens();
  bool queryPointer(int& x, int& y, unsigned& mask);
  AppearanceRecord readAppearance();

  std::mutex mutex_;
  Display* display_;  // our own connection, used under the mutex from any thread
  unsigned altMask_ = Mod1Mask, superMask_ = Mod4Mask;
  std::vector<ScreenRecord> screens_;
  GdkRectangle primary_{0, 0, 0, 0};  // in points, as GDK gives monitors
  int scale_ = 1;                     // device pixels per point
  AppearanceRecord appearance_;       // as read last
};

// Windows as override-redirect popups with an RGBA visual, painted from the window's content;
// placed in X11's coordinates by the desktop state that it is given.
class GtkWindowServer : public WindowServer {
 public:
  explicit GtkWindowServer(std::shared_ptr<X11DesktopState> desktop)
      : desktop_(std::move(desktop)) {}
  std::unique_ptr<WindowPeer> makePeer(const WindowModel& window) override;

 private:
  std::shared_ptr<X11DesktopState> desktop_;
};

// URLs go to the desktop's default application for their scheme.
class GioWorkspaceServer : public WorkspaceServer {
 public:
  bool openURL(const NSURL& url) override;
};

namespace gtk3_x11_backend {
// Whether a session bus is there already (its address, or the user's bus socket). Asked for one
// without an address, GLib would start one for the display (dbus-launch's autolaunch), which
// would outlive the process: whatever would connect to it (GNOME's settings, the accessibility
// bus) is left alone then.
bool sessionBusIsThere();
// The backend's parts once it is installed (null before): for the panels of another process.
std::shared_ptr<GtkPasteboardServer> installedPasteboard();
std::shared_ptr<X11DesktopState> installedDesktop();
std::shared_ptr<GtkWindowServer> installedWindows();
}  // namespace gtk3_x11_backend
