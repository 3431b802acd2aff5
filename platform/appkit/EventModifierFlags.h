// The modifier keys as flags: plain values, shared by NSEvent and the desktops behind it.
#pragma once

using NSEventModifierFlags = unsigned long;
inline constexpr NSEventModifierFlags NSEventModifierFlagCapsLock = 1ul << 16;
inline constexpr NSEventModifierFlags NSEventModifierFlagShift = 1ul << 17;
inline constexpr NSEventModifierFlags NSEventModifierFlagControl = 1ul << 18;
inline constexpr NSEventModifierFlags NSEventModifierFlagOption = 1ul << 19;
inline constexpr NSEventModifierFlags NSEventModifierFlagCommand = 1ul << 20;
