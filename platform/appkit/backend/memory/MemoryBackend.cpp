#include "platform/appkit/backend/memory/MemoryBackend.h"

#include "platform/appkit/NSScreen.h"

long MemoryPasteboardServer::clearContents() {
  std::lock_guard lock(mutex_);
  items_.clear();
  return ++changeCount_;
}

long MemoryPasteboardServer::changeCount() {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

bool MemoryPasteboardServer::write(const NSPasteboardType& type,
                                   std::shared_ptr<const std::string> bytes) {
  std::lock_guard lock(mutex_);
  if (!reachable_) return false;
  for (auto& [held, stored] : items_) {
    if (held == type) {
      stored = std::move(bytes);
      return true;
    }
  }
  items_.emplace_back(type, std::move(bytes));
  return true;
}

std::shared_ptr<const std::string> MemoryPasteboardServer::read(const NSPasteboardType& type) {
  std::lock_guard lock(mutex_);
  for (const auto& [held, value] : items_) {
    if (held == type) return value;
  }
  return nullptr;
}

std::vector<NSPasteboardType> MemoryPasteboardServer::types() {
  std::lock_guard lock(mutex_);
  std::vector<NSPasteboardType> list;
  for (const auto& item : items_) list.push_back(item.first);
  return list;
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
  std::lock_guard lock(mutex_);
  return [this, items = items_, reachable = reachable_] {
    std::lock_guard lock(mutex_);
    items_ = items;
    reachable_ = reachable;
    ++changeCount_;
  };
}

std::vector<std::shared_ptr<NSScreen>> MemoryDesktopState::defaultScreens() {
  return {std::make_shared<NSScreen>(NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 0, 1920, 1055))};
}

std::vector<std::shared_ptr<NSScreen>> MemoryDesktopState::screens() {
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

void MemoryDesktopState::setScreens(std::vector<std::shared_ptr<NSScreen>> screens) {
  std::lock_guard lock(mutex_);
  screens_ = std::move(screens);
}

void MemoryDesktopState::setMouseLocation(NSPoint location) {
  std::lock_guard lock(mutex_);
  pointer_ = location;
}

std::function<void()> MemoryDesktopState::saveState() {
  std::lock_guard lock(mutex_);
  return [this, screens = screens_, pointer = pointer_, modifiers = modifiers_] {
    std::lock_guard lock(mutex_);
    screens_ = screens;
    pointer_ = pointer;
    modifiers_ = modifiers;
  };
}

void MemoryDesktopState::setModifierFlags(NSEventModifierFlags flags) {
  std::lock_guard lock(mutex_);
  modifiers_ = flags;
}
