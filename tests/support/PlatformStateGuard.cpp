#include "tests/support/PlatformStateGuard.h"

#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWorkspace.h"
#include "platform/appkit/backend/memory/MemoryBackend.h"
#include "platform/applescript/NSAppleScript.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/UserDatabase.h"

PlatformStateGuard::PlatformStateGuard()
    : restore_{memoryPasteboardServer()->saveState(), memoryDesktopState()->saveState(),
               DispatchQueue::main().saveClock(),     posix::UserDatabase::saveState(),
               AppleEventSystem::saveState(),         NSWorkspace::sharedWorkspace()->saveState(),
               NSWindow::saveOrderFrontObserver()} {}

PlatformStateGuard::~PlatformStateGuard() {
  for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) (*it)();
}
