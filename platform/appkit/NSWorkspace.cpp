/*
 * Records each URL and then passes it to the current backend's workspace server, whose answer is
 * returned. One mutex guards the record, and readers get copies of it.
 */
#include "platform/appkit/NSWorkspace.h"

#include "platform/appkit/backend/Backend.h"

std::shared_ptr<NSWorkspace> NSWorkspace::sharedWorkspace() {
  static const auto workspace = std::make_shared<NSWorkspace>();
  return workspace;
}

bool NSWorkspace::openURL(const NSURL& url) {
  {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
  }
  // Called with the mutex released, so a slow backend does not block readers of the record.
  return currentAppKitBackend().workspace->openURL(url);
}

std::vector<NSURL> NSWorkspace::openedURLs() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::function<void()> NSWorkspace::saveState() {
  std::lock_guard lock(mutex_);
  // The closure keeps a plain pointer to this workspace, which must outlive it.
  return [this, opened = opened_] {
    std::lock_guard lock(mutex_);
    opened_ = opened;
  };
}

void NSWorkspace::forgetOpenedURLs() {
  std::lock_guard lock(mutex_);
  opened_.clear();
}
