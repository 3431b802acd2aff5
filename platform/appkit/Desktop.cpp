// NSScreen and NSEvent's class-level state ask the backend's desktop.
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSScreen.h"
#include "platform/appkit/backend/Backend.h"

// Each call builds new NSScreen objects from the desktop's current records, so the same screen
// from two calls has two different pointers.
std::vector<std::shared_ptr<NSScreen>> NSScreen::screens() {
  std::vector<std::shared_ptr<NSScreen>> screens;
  for (const ScreenRecord& screen : currentAppKitBackend().desktop->screens()) {
    screens.push_back(
        std::make_shared<NSScreen>(screen.frame, screen.visibleFrame, screen.backingScaleFactor));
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
  return currentAppKitBackend().desktop->mouseLocation();
}

NSEventModifierFlags NSEvent::modifierFlags() {
  return currentAppKitBackend().desktop->modifierFlags();
}
