/*
 * Holds the process's one set of backend parts behind a mutex. Callers get a copy whose shared
 * pointers keep the parts alive, even if another backend is installed meanwhile.
 */
#include "platform/appkit/backend/Backend.h"

#include <mutex>

#include "platform/appkit/backend/memory/MemoryBackend.h"

namespace {

std::mutex backendMutex;

// Call with backendMutex held: the reference returned is to the shared set itself.
AppKitBackend& installed() {
  static AppKitBackend backend = memory_backend::parts();  // until a host chooses another
  return backend;
}

}  // namespace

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
