// The desktop behind NSEvent and NSScreen: the screens, the pointer and the modifier keys. Safe to
// ask from any thread.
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

class DesktopState {
 public:
  virtual ~DesktopState() = default;
  // The screens, the one with the menu bar (the primary monitor) first; its frame's origin is the
  // origin of global coordinates (bottom left, y up).
  virtual std::vector<ScreenRecord> screens() = 0;
  // The pointer, in global coordinates.
  virtual NSPoint mouseLocation() = 0;
  // The modifier keys held at the moment of the call.
  virtual NSEventModifierFlags modifierFlags() = 0;
};
