// Screens, from the backend's desktop: the monitors of a real display, or the screens that the host
// playing the desktop says there are (backend/memory/SimulatedDesktop.h).
#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/Geometry.h"
#include "platform/foundation/NSObject.h"

class NSScreen : public NSObject {
 public:
  NSScreen(NSRect frame, NSRect visibleFrame, double backingScaleFactor = 1)
      : frame_(frame), visibleFrame_(visibleFrame), backingScaleFactor_(backingScaleFactor) {}

  // In the platform's order; the first is the one with the menu bar.
  static std::vector<std::shared_ptr<NSScreen>> screens();
  // The main screen, or nothing when there is no screen at all.
  static std::shared_ptr<NSScreen> mainScreen();

  NSRect frame() const { return frame_; }
  // The frame less the menu bar and the Dock.
  NSRect visibleFrame() const { return visibleFrame_; }
  // Pixels per point: 2 on a HiDPI display. Frames and the pointer are in points whatever it is;
  // windows on this screen are drawn with this many pixels per point.
  double backingScaleFactor() const { return backingScaleFactor_; }

 private:
  NSRect frame_;
  NSRect visibleFrame_;
  double backingScaleFactor_;
};
