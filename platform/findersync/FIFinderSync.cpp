/*
 * Three pieces of state live at different scopes: each extension object has its own action table,
 * the one controller holds the folder set behind a mutex, and each thread has its own current
 * request. A host thread calls beginRequest, then calls the extension on that same thread, where
 * the selection getters answer from the stored request, and finally calls endRequest.
 */
#include "platform/findersync/FIFinderSync.h"

namespace {
// Requests arrive on threads of the host's choosing, each with its own selection.
thread_local std::optional<FIFinderSyncRequest> currentRequest;
}  // namespace

std::shared_ptr<NSMenu> FIFinderSync::menuForMenuKind(FIMenuKind) {
  return nullptr;
}

bool FIFinderSync::respondsToSelector(const SEL& selector) const {
  return actions_.count(selector) > 0;
}

bool FIFinderSync::performSelector(const SEL& selector, const id& sender) {
  auto it = actions_.find(selector);
  if (it == actions_.end()) return false;
  it->second(sender);
  return true;
}

// Exposing a selector again replaces its method. The map has no lock, so actions must be exposed
// before other threads look them up.
void FIFinderSync::exposeAction(const SEL& selector, std::function<void(const id&)> method) {
  actions_[selector] = std::move(method);
}

std::shared_ptr<FIFinderSyncController> FIFinderSyncController::defaultController() {
  static const auto controller = std::make_shared<FIFinderSyncController>();
  return controller;
}

void FIFinderSyncController::setDirectoryURLs(std::set<NSURL> urls) {
  std::lock_guard lock(mutex_);
  directories_ = std::move(urls);
}

std::set<NSURL> FIFinderSyncController::directoryURLs() const {
  std::lock_guard lock(mutex_);
  return directories_;
}

NSURLArray FIFinderSyncController::selectedItemURLs() const {
  return currentRequest ? currentRequest->selectedItemURLs : nullptr;
}

std::optional<NSURL> FIFinderSyncController::targetedURL() const {
  return currentRequest ? currentRequest->targetedURL : std::nullopt;
}

void FIFinderSyncController::beginRequest(FIFinderSyncRequest request) {
  currentRequest = std::move(request);
}

void FIFinderSyncController::endRequest() {
  currentRequest.reset();
}
