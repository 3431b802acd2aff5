// The pointer location and the modifier keys held now, as the class-level state of events.
#pragma once

#include <cstdint>

#include "platform/appkit/EventModifierFlags.h"
#include "platform/appkit/Geometry.h"

class NSEvent {
 public:
  // The pointer, in global screen coordinates.
  static NSPoint mouseLocation();
  // The modifier keys held at this moment, not those of any event.
  static NSEventModifierFlags modifierFlags();
};
