// The pointer location and the modifier keys held now, as the class-level state of events.
#pragma once

#include <cstdint>

#include "platform/appkit/Geometry.h"

using NSEventModifierFlags = unsigned long;
inline constexpr NSEventModifierFlags NSEventModifierFlagCapsLock = 1ul << 16;
inline constexpr NSEventModifierFlags NSEventModifierFlagShift = 1ul << 17;
inline constexpr NSEventModifierFlags NSEventModifierFlagControl = 1ul << 18;
inline constexpr NSEventModifierFlags NSEventModifierFlagOption = 1ul << 19;
inline constexpr NSEventModifierFlags NSEventModifierFlagCommand = 1ul << 20;

class NSEvent {
 public:
  // The pointer, in global screen coordinates.
  static NSPoint mouseLocation();
  // The modifier keys held at this moment, not those of any event.
  static NSEventModifierFlags modifierFlags();

  // Host-side: what the user is doing with the mouse and the keyboard.
  static void setMouseLocation(NSPoint location);
  static void setModifierFlags(NSEventModifierFlags flags);
};
