/*
 * Steers the process-wide memory backend by forwarding each setter to its shared desktop or
 * pasteboard. Each setter first checks that this very object is the one in the current backend, so
 * install, or an equivalent setAppKitBackend call, has to come before it.
 */
#include "platform/appkit/backend/memory/SimulatedDesktop.h"

#include <stdexcept>
#include <string>

#include "platform/appkit/backend/memory/MemoryBackend.h"
#include "platform/dispatch/Dispatch.h"

namespace {

// Throws before anything is stored, so a refused setter leaves the simulated state as it was.
void requireInUse(bool inUse, const char* setter) {
  if (!inUse) {
    throw std::logic_error(std::string("SimulatedDesktop::") + setter +
                           ": another backend plays the desktop; the simulated one is not in use");
  }
}

}  // namespace

void SimulatedDesktop::install() {
  setAppKitBackend(memory_backend::parts());
  DispatchQueue::main().setRunLoop(nullptr);
}

bool SimulatedDesktop::desktopInUse() {
  // Compares object identity, not type: a second MemoryDesktopState would not count as in use.
  return currentAppKitBackend().desktop == memory_backend::desktop();
}

bool SimulatedDesktop::pasteboardInUse() {
  return currentAppKitBackend().pasteboard == memory_backend::pasteboard();
}

void SimulatedDesktop::setScreens(std::vector<ScreenRecord> screens) {
  requireInUse(desktopInUse(), "setScreens");
  memory_backend::desktop()->setScreens(std::move(screens));
}

void SimulatedDesktop::setMouseLocation(NSPoint location) {
  requireInUse(desktopInUse(), "setMouseLocation");
  memory_backend::desktop()->setMouseLocation(location);
}

void SimulatedDesktop::setModifierFlags(NSEventModifierFlags flags) {
  requireInUse(desktopInUse(), "setModifierFlags");
  memory_backend::desktop()->setModifierFlags(flags);
}

void SimulatedDesktop::setPasteboardReachable(bool reachable) {
  requireInUse(pasteboardInUse(), "setPasteboardReachable");
  memory_backend::pasteboard()->setReachable(reachable);
}

std::function<void()> SimulatedDesktop::saveState() {
  // Both snapshots are taken here, as the captures are initialised; the body only replays them.
  return [pasteboard = memory_backend::pasteboard()->saveState(),
          desktop = memory_backend::desktop()->saveState()] {
    desktop();
    pasteboard();
  };
}
