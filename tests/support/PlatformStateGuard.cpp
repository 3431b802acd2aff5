/*
 * Each save call in the constructor hands back a closure that restores one piece of process-wide
 * state, and the destructor runs them all, so a guard must exist before a test changes anything.
 */
#include "tests/support/PlatformStateGuard.h"

#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWorkspace.h"
#include "platform/appkit/backend/Backend.h"
#include "platform/appkit/backend/memory/SimulatedDesktop.h"
#include "platform/applescript/NSAppleScript.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/UserDatabase.h"

namespace {

// The backend in use and the main queue's run loop, put back together.
std::function<void()> saveInstalledBackend() {
  // The captures read both values while saving, so later changes cannot alter what comes back.
  return [backend = currentAppKitBackend(), loop = DispatchQueue::main().runLoop()] {
    setAppKitBackend(backend);
    DispatchQueue::main().setRunLoop(loop);
  };
}

}  // namespace

PlatformStateGuard::PlatformStateGuard()
    : restore_{saveInstalledBackend(),
               SimulatedDesktop::saveState(),
               DispatchQueue::main().saveClock(),
               posix::UserDatabase::saveState(),
               AppleEventSystem::saveState(),
               NSWorkspace::sharedWorkspace()->saveState(),
               NSWindow::saveOrderFrontObserver()} {}

PlatformStateGuard::~PlatformStateGuard() {
  // Last saved, first restored: the backend and run loop, saved first, return after everything
  // else.
  for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) (*it)();
}
