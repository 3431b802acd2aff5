// The desktop's state: screens, pointer and modifier keys, shared by every thread.
#include <atomic>
#include <mutex>

#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSScreen.h"

namespace {

std::mutex desktopMutex;

std::vector<std::shared_ptr<NSScreen>>& screenList() {
  static std::vector<std::shared_ptr<NSScreen>> screens{
      std::make_shared<NSScreen>(NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 0, 1920, 1055))};
  return screens;
}

NSPoint pointer{960, 540};
std::atomic<NSEventModifierFlags> modifiers{0};

}  // namespace

std::vector<std::shared_ptr<NSScreen>> NSScreen::screens() {
  std::lock_guard lock(desktopMutex);
  return screenList();
}

std::shared_ptr<NSScreen> NSScreen::mainScreen() {
  std::lock_guard lock(desktopMutex);
  return screenList().empty() ? nullptr : screenList().front();
}

void NSScreen::setScreens(std::vector<std::shared_ptr<NSScreen>> screens) {
  std::lock_guard lock(desktopMutex);
  screenList() = std::move(screens);
}

NSPoint NSEvent::mouseLocation() {
  std::lock_guard lock(desktopMutex);
  return pointer;
}

void NSEvent::setMouseLocation(NSPoint location) {
  std::lock_guard lock(desktopMutex);
  pointer = location;
}

NSEventModifierFlags NSEvent::modifierFlags() {
  return modifiers.load();
}

void NSEvent::setModifierFlags(NSEventModifierFlags flags) {
  modifiers.store(flags);
}
