#include "platform/appkit/backend/Backend.h"

#include <mutex>

#include "platform/appkit/backend/memory/MemoryBackend.h"
#include "platform/dispatch/Dispatch.h"

namespace {

std::mutex backendMutex;

AppKitBackend& installed() {
  static AppKitBackend backend = memoryAppKitBackend();
  return backend;
}

}  // namespace

std::shared_ptr<MemoryDesktopState> memoryDesktopState() {
  static const auto state = std::make_shared<MemoryDesktopState>();
  return state;
}

std::shared_ptr<MemoryPasteboardServer> memoryPasteboardServer() {
  static const auto server = std::make_shared<MemoryPasteboardServer>();
  return server;
}

AppKitBackend memoryAppKitBackend() {
  static const auto windows = std::make_shared<MemoryWindowServer>();
  static const auto workspace = std::make_shared<MemoryWorkspaceServer>();
  return {memoryPasteboardServer(), windows, memoryDesktopState(), workspace};
}

AppKitBackend currentAppKitBackend() {
  std::lock_guard lock(backendMutex);
  return installed();
}

void setAppKitBackend(const AppKitBackend& backend) {
  std::lock_guard lock(backendMutex);
  AppKitBackend& now = installed();
  if (backend.pasteboard) now.pasteboard = backend.pasteboard;
  if (backend.windows) now.windows = backend.windows;
  if (backend.desktop) now.desktop = backend.desktop;
  if (backend.workspace) now.workspace = backend.workspace;
}

void useMemoryBackend() {
  setAppKitBackend(memoryAppKitBackend());
  DispatchQueue::main().setRunLoop(nullptr);
}
