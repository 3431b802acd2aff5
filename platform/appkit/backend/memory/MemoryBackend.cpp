/*
 * Keeps a pasteboard and a desktop in plain members, so what the setters store is what the readers
 * return. The desktop's values are copied in and out under its mutex; the pasteboard's mutex
 * covers only the reachable flag, and its items live in the record. The functions at the end hand
 * out one shared instance of each server for the whole process.
 */
#include "platform/appkit/backend/memory/MemoryBackend.h"

long MemoryPasteboardServer::clearContents() {
  return record_.clear();
}

long MemoryPasteboardServer::changeCount() {
  return record_.changeCount();
}

bool MemoryPasteboardServer::write(const NSPasteboardType& type,
                                   std::shared_ptr<const std::string> bytes) {
  // Only writing asks for reach; clearing, reading and the change count go to the record
  // regardless.
  if (!reachable()) return false;
  record_.write(type, std::move(bytes));
  return true;
}

std::shared_ptr<const std::string> MemoryPasteboardServer::read(const NSPasteboardType& type) {
  return record_.read(type);
}

std::vector<NSPasteboardType> MemoryPasteboardServer::types() {
  return record_.types();
}

void MemoryPasteboardServer::setReachable(bool reachable) {
  std::lock_guard lock(mutex_);
  reachable_ = reachable;
}

bool MemoryPasteboardServer::reachable() {
  std::lock_guard lock(mutex_);
  return reachable_;
}

std::function<void()> MemoryPasteboardServer::saveState() {
  // The closure keeps a plain pointer to this server, which must outlive it. It owns its copies,
  // so it can be called more than once.
  return [this, items = record_.items(), reachable = reachable()] {
    record_.restore(items);
    setReachable(reachable);
  };
}

std::vector<ScreenRecord> MemoryDesktopState::screens() {
  std::lock_guard lock(mutex_);
  return screens_;
}

NSPoint MemoryDesktopState::mouseLocation() {
  std::lock_guard lock(mutex_);
  return pointer_;
}

NSEventModifierFlags MemoryDesktopState::modifierFlags() {
  std::lock_guard lock(mutex_);
  return modifiers_;
}

void MemoryDesktopState::setScreens(std::vector<ScreenRecord> screens) {
  std::lock_guard lock(mutex_);
  screens_ = std::move(screens);
}

void MemoryDesktopState::setMouseLocation(NSPoint location) {
  std::lock_guard lock(mutex_);
  pointer_ = location;
}

void MemoryDesktopState::setModifierFlags(NSEventModifierFlags flags) {
  std::lock_guard lock(mutex_);
  modifiers_ = flags;
}

std::function<void()> MemoryDesktopState::saveState() {
  std::lock_guard lock(mutex_);
  // Runs after saveState has released the mutex, so it takes the lock itself and puts all three
  // values back in one step.
  return [this, screens = screens_, pointer = pointer_, modifiers = modifiers_] {
    std::lock_guard lock(mutex_);
    screens_ = screens;
    pointer_ = pointer;
    modifiers_ = modifiers;
  };
}

namespace memory_backend {

std::shared_ptr<MemoryPasteboardServer> pasteboard() {
  // Made on the first call, which C++ keeps to one thread, and the same object ever after; code
  // that compares pointers to tell which backend is in use relies on that.
  static const auto server = std::make_shared<MemoryPasteboardServer>();
  return server;
}

std::shared_ptr<MemoryDesktopState> desktop() {
  static const auto state = std::make_shared<MemoryDesktopState>();
  return state;
}

AppKitBackend parts() {
  static const auto windows = std::make_shared<MemoryWindowServer>();
  static const auto workspace = std::make_shared<MemoryWorkspaceServer>();
  return {pasteboard(), windows, desktop(), workspace};
}

}  // namespace memory_backend
