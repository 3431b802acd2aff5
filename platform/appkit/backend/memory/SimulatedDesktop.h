// The simulated desktop: the controls of the memory backend, for the host that plays the desktop
// (trovik-host without --desktop), the benchmarks and the tests. The screens, the pointer and the
// modifier keys are what they set; the pasteboard server can be put out of reach.
//
// The setters act on the memory backend only: used while another backend plays the desktop (a
// real display, a caller's place), they would change nothing that anyone sees, so they throw
// std::logic_error instead.
#pragma once

#include <functional>
#include <vector>

#include "platform/appkit/EventModifierFlags.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/backend/DesktopState.h"

class SimulatedDesktop {
 public:
  // Puts the memory backend in place, with the main queue waiting on its own (no run loop).
  static void install();
  // Whether the memory backend's desktop, and its pasteboard, are the ones in use.
  static bool desktopInUse();
  static bool pasteboardInUse();

  // The screens, the one with the menu bar first (by default one 1920 x 1080 screen with a
  // 25-point menu bar).
  static void setScreens(std::vector<ScreenRecord> screens);
  // What the user is doing with the mouse and the keyboard.
  static void setMouseLocation(NSPoint location);
  static void setModifierFlags(NSEventModifierFlags flags);
  // With the pasteboard server out of reach, writes do not take and report so.
  static void setPasteboardReachable(bool reachable);

  // The simulated desktop and pasteboard now; calling the result puts them back, whichever
  // backend is in use then (for test fixtures).
  static std::function<void()> saveState();
};
