// Which backend plays the parts of the system that meet the desktop. By default the memory one
// (the tests, the simulated host); a host chooses another by name (Backends.h), once, at start,
// before any window or pasteboard work.
#pragma once

#include <memory>

#include "platform/appkit/backend/DesktopState.h"
#include "platform/appkit/backend/PasteboardServer.h"
#include "platform/appkit/backend/WindowServer.h"
#include "platform/appkit/backend/WorkspaceServer.h"

struct AppKitBackend {
  std::shared_ptr<PasteboardServer> pasteboard;
  std::shared_ptr<WindowServer> windows;
  std::shared_ptr<DesktopState> desktop;
  std::shared_ptr<WorkspaceServer> workspace;
};

// The backend in use now.
AppKitBackend currentAppKitBackend();
// Puts a backend in place; parts left null stay as they are.
void setAppKitBackend(const AppKitBackend& backend);
