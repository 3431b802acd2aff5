#include "platform/appkit/NSAnimationContext.h"

#include <algorithm>
#include <vector>

#include "platform/appkit/MainThreadChecker.h"
#include "platform/dispatch/Dispatch.h"

namespace {
thread_local std::vector<NSAnimationContext*> groups;
}  // namespace

NSAnimationContext& NSAnimationContext::currentContext() {
  thread_local NSAnimationContext outside;
  if (groups.empty()) {
    outside = NSAnimationContext();
    return outside;
  }
  return *groups.back();
}

void NSAnimationContext::noteAnimation(double duration) {
  longest_ = std::max(longest_, duration);
}

void NSAnimationContext::runAnimationGroup(
    const std::function<void(NSAnimationContext&)>& changes) {
  runAnimationGroup(changes, nullptr);
}

void NSAnimationContext::runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes,
                                           std::function<void()> completionHandler) {
  NSRequireMainThread("+[NSAnimationContext runAnimationGroup:completionHandler:]");
  NSAnimationContext group;
  groups.push_back(&group);
  if (changes) changes(group);
  groups.pop_back();
  if (completionHandler) {
    DispatchQueue::main().asyncAfter(DispatchTime::now() + group.longest_,
                                     std::move(completionHandler));
  }
}
