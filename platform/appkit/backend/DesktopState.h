// The desktop behind NSEvent, NSScreen, NSAppearance and the workspace's accessibility display
// options: the screens, the pointer, the modifier keys and how the user asked things to look.
// Safe to ask from any thread.
#pragma once

#include <vector>

#include "platform/appkit/EventModifierFlags.h"
#include "platform/appkit/Geometry.h"

// One screen as the desktop describes it, in global coordinates.
struct ScreenRecord {
  NSRect frame;
  NSRect visibleFrame;            // less the menu bar and the Dock (or the panels)
  double backingScaleFactor = 1;  // pixels per point
  friend bool operator==(const ScreenRecord&, const ScreenRecord&) = default;
};

// How the user asked the desktop to look and move. The defaults are the simulated desktop's: the
// panel's own dark look, text at its designed size, animations on.
struct AppearanceRecord {
  // How much larger than designed text should be (the desktop's font resolution over 96 dpi, its
  // text-scaling factor). Fronts make every point this much larger, as a display mode that
  // "looks like" a smaller screen does: screens and the pointer shrink by it in points, and
  // windows are drawn with this many more pixels per point.
  double textScale = 1;
  bool dark = true;
  bool highContrast = false;
  bool reduceMotion = false;
  friend bool operator==(const AppearanceRecord&, const AppearanceRecord&) = default;
};

class DesktopState {
 public:
  virtual ~DesktopState() = default;
  // The screens, the one with the menu bar (the primary monitor) first; its frame's origin is the
  // origin of global coordinates (bottom left, y up). In the desktop's own units: the fronts
  // divide them by the appearance's text scale.
  virtual std::vector<ScreenRecord> screens() = 0;
  // The pointer, in global coordinates, in the same units as the screens.
  virtual NSPoint mouseLocation() = 0;
  // The modifier keys held at the moment of the call.
  virtual NSEventModifierFlags modifierFlags() = 0;
  // The user's appearance and motion preferences now.
  virtual AppearanceRecord appearance() { return {}; }
};
