// The desktop behind NSEvent and NSScreen: the screens, the pointer and the modifier keys. Safe to
// ask from any thread.
#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/Geometry.h"
#include "platform/appkit/NSEvent.h"

class NSScreen;

class DesktopState {
 public:
  virtual ~DesktopState() = default;
  // The screens, the one with the menu bar (the primary monitor) first; its frame's origin is the
  // origin of global coordinates (bottom left, y up).
  virtual std::vector<std::shared_ptr<NSScreen>> screens() = 0;
  // The pointer, in global coordinates.
  virtual NSPoint mouseLocation() = 0;
  // The modifier keys held at the moment of the call.
  virtual NSEventModifierFlags modifierFlags() = 0;
};
