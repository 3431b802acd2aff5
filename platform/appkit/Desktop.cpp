// NSScreen and NSEvent's class-level state ask the backend's desktop; what the host sets goes to
// the memory backend's.
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSScreen.h"
#include "platform/appkit/backend/Backend.h"
#include "platform/appkit/backend/memory/MemoryBackend.h"

std::vector<std::shared_ptr<NSScreen>> NSScreen::screens() {
  return currentAppKitBackend().desktop->screens();
}

std::shared_ptr<NSScreen> NSScreen::mainScreen() {
  auto list = screens();
  return list.empty() ? nullptr : list.front();
}

void NSScreen::setScreens(std::vector<std::shared_ptr<NSScreen>> screens) {
  memoryDesktopState()->setScreens(std::move(screens));
}

NSPoint NSEvent::mouseLocation() {
  return currentAppKitBackend().desktop->mouseLocation();
}

void NSEvent::setMouseLocation(NSPoint location) {
  memoryDesktopState()->setMouseLocation(location);
}

NSEventModifierFlags NSEvent::modifierFlags() {
  return currentAppKitBackend().desktop->modifierFlags();
}

void NSEvent::setModifierFlags(NSEventModifierFlags flags) {
  memoryDesktopState()->setModifierFlags(flags);
}
