// NSScreen, NSEvent's class-level state and the workspace's accessibility display options ask the
// backend's desktop. A text scale above 1 makes points larger, as a display mode that "looks
// like" a smaller screen does: the screens and the pointer shrink by it in points, and each point
// has that many more pixels.
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSScreen.h"
#include "platform/appkit/NSWorkspace.h"
#include "platform/appkit/backend/Backend.h"

namespace {

double textScaleOf(DesktopState& desktop) {
  double scale = desktop.appearance().textScale;
  return scale > 0 ? scale : 1;
}

NSRect shrunk(NSRect r, double by) {
  return {{r.origin.x / by, r.origin.y / by}, {r.size.width / by, r.size.height / by}};
}

}  // namespace

std::vector<std::shared_ptr<NSScreen>> NSScreen::screens() {
  std::shared_ptr<DesktopState> desktop = currentAppKitBackend().desktop;
  double text = textScaleOf(*desktop);
  std::vector<std::shared_ptr<NSScreen>> screens;
  for (const ScreenRecord& screen : desktop->screens()) {
    screens.push_back(std::make_shared<NSScreen>(shrunk(screen.frame, text),
                                                 shrunk(screen.visibleFrame, text),
                                                 screen.backingScaleFactor * text));
  }
  return screens;
}

// The first record the desktop lists counts as the main screen; with no screens the result is
// null.
std::shared_ptr<NSScreen> NSScreen::mainScreen() {
  auto list = screens();
  return list.empty() ? nullptr : list.front();
}

NSPoint NSEvent::mouseLocation() {
  std::shared_ptr<DesktopState> desktop = currentAppKitBackend().desktop;
  double text = textScaleOf(*desktop);
  NSPoint p = desktop->mouseLocation();
  return {p.x / text, p.y / text};
}

NSEventModifierFlags NSEvent::modifierFlags() {
  return currentAppKitBackend().desktop->modifierFlags();
}

bool NSWorkspace::accessibilityDisplayShouldReduceMotion() const {
  return currentAppKitBackend().desktop->appearance().reduceMotion;
}

bool NSWorkspace::accessibilityDisplayShouldIncreaseContrast() const {
  return currentAppKitBackend().desktop->appearance().highContrast;
}
