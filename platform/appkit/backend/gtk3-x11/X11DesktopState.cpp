/*
 * Answers where the screens, the pointer and the held modifier keys are, in global coordinates
 * whose origin is the primary monitor's lower left corner with y growing upwards. Monitor geometry
 * comes from GDK and is cached by refreshScreens; pointer and modifiers are asked of the X server
 * over a second connection to GDK's display. The cached primary_ and scale_ drive the conversions
 * in both directions, so refreshScreens has to run before them, as the constructor sees to. mutex_
 * guards the cache and the connection's use after construction.
 */
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

#include "platform/appkit/backend/gtk3-x11/Gtk3X11Parts.h"
#include "platform/dispatch/MainThread.h"

namespace {

// The modifier bit (Mod1..Mod5) that holds any of the keys, or 0.
unsigned modifierMaskOf(Display* display, std::initializer_list<KeySym> keys) {
  // The map is one flat array with max_keypermod slots for each modifier, unused slots being 0. A
  // key found under Mod1 (index 3) gives 1 << 3 = 8, which is Mod1Mask. The lowest modifier that
  // matches ends the search.
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  unsigned mask = 0;
  for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex && !mask; ++modifier) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
      if (!code) continue;
      for (KeySym key : keys) {
        if (XkbKeycodeToKeysym(display, code, 0, 0) == key) mask = 1u << modifier;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

X11DesktopState::X11DesktopState()
    : display_(XOpenDisplay(gdk_display_get_name(gdk_display_get_default()))) {
  if (display_) {
    // A result of 0 leaves the mask at its initial value.
    if (unsigned alt = modifierMaskOf(display_, {XK_Alt_L, XK_Alt_R, XK_Meta_L})) altMask_ = alt;
    if (unsigned super = modifierMaskOf(display_, {XK_Super_L, XK_Super_R})) superMask_ = super;
  }
  refreshScreens();
  appearance_ = readAppearance();
}

X11DesktopState::~X11DesktopState() {
  if (display_) XCloseDisplay(display_);
}

void X11DesktopState::refreshScreens() {
  GdkDisplay* display = gdk_display_get_default();
  int count = display ? gdk_display_get_n_monitors(display) : 0;
  GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // Without a declared primary the first monitor stands in, since the global origin hangs on one.
  if (!primary && count > 0) primary = gdk_display_get_monitor(display, 0);
  std::vector<GdkMonitor*> monitors;
  if (primary) monitors.push_back(primary);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor != primary) monitors.push_back(monitor);
  }
  std::lock_guard lock(mutex_);
  // With no monitor at all, primary_ and scale_ keep their last values while the screen list
  // becomes empty.
  if (primary) {
    gdk_monitor_get_geometry(primary, &primary_);
    // GDK on X11 scales every window of the screen alike (GDK_SCALE, or the desktop's setting).
    scale_ = std::max(1, gdk_monitor_get_scale_factor(primary));
  }
  screens_.clear();
  for (GdkMonitor* monitor : monitors) {
    GdkRectangle frame, work;
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &work);
    auto global = [&](const GdkRectangle& r) {
      // Flips y: under a 1080 high primary at 0,0, a work area with y 0 and height 1040 gets the
      // global y 1080 - 1040 = 40.
      return NSMakeRect(r.x - primary_.x, primary_.y + primary_.height - (r.y + r.height), r.width,
                        r.height);
    };
    screens_.push_back(
        {global(frame), global(work), static_cast<double>(gdk_monitor_get_scale_factor(monitor))});
  }
}

std::vector<ScreenRecord> X11DesktopState::screens() {
  // GDK is asked on the main thread; other threads get what it said last.
  if (isMainThread()) refreshScreens();
  std::lock_guard lock(mutex_);
  return screens_;
}

// Takes mutex_ itself, so callers lock only after it returns. False also when the pointer is on
// another X screen.
bool X11DesktopState::queryPointer(int& x, int& y, unsigned& mask) {
  std::lock_guard lock(mutex_);
  if (!display_) return false;
  Window root, child;
  int windowX, windowY;
  return XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &windowX,
                       &windowY, &mask);
}

NSPoint X11DesktopState::mouseLocation() {
  int x = 0, y = 0;
  unsigned mask = 0;
  if (!queryPointer(x, y, mask)) return NSMakePoint(0, 0);
  std::lock_guard lock(mutex_);
  // X11 gives device pixels; GDK's monitors, and so the global coordinates, are in points.
  double px = static_cast<double>(x) / scale_, py = static_cast<double>(y) / scale_;
  // At scale 2 with that primary, device pixel (200, 100) becomes (100, 1030).
  return NSMakePoint(px - primary_.x, primary_.y + primary_.height - py);
}

NSEventModifierFlags X11DesktopState::modifierFlags() {
  int x, y;
  unsigned mask = 0;
  if (!queryPointer(x, y, mask)) return 0;
  NSEventModifierFlags flags = 0;
  if (mask & ShiftMask) flags |= NSEventModifierFlagShift;
  if (mask & ControlMask) flags |= NSEventModifierFlagControl;
  if (mask & LockMask) flags |= NSEventModifierFlagCapsLock;
  if (mask & altMask_) flags |= NSEventModifierFlagOption;
  if (mask & superMask_) flags |= NSEventModifierFlagCommand;
  return flags;
}

GdkRectangle X11DesktopState::fromGlobal(NSRect rect) {
  std::lock_guard lock(mutex_);
  int width = static_cast<int>(std::lround(rect.size.width));
  int height = static_cast<int>(std::lround(rect.size.height));
  int x = static_cast<int>(std::lround(rect.origin.x)) + primary_.x;
  // Undoes the flip: global y 40 with height 100 gives 1080 - 40 - 100 = 940, the top edge.
  int y = primary_.y + primary_.height - static_cast<int>(std::lround(rect.origin.y)) - height;
  return {x, y, width, height};
}
