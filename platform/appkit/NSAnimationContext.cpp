/*
 * Keeps a per-thread stack of the groups whose changes blocks are running, so code deep inside a
 * block finds its group through currentContext. Animations report their durations to that group,
 * and the longest sets the delay of the completion handler. The group lives in runAnimationGroup's
 * own frame, so a reference to it must not be kept after the block.
 */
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
    // Reset on each call, so a duration set outside any group does not carry over to the next
    // caller.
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
  {
    // The group is current while the changes run, and no longer once they end, however they end.
    struct Current {
      explicit Current(NSAnimationContext* g) { groups.push_back(g); }
      ~Current() { groups.pop_back(); }
      Current(const Current&) = delete;
      Current& operator=(const Current&) = delete;
    } current(&group);
    if (changes) changes(group);
  }
  if (completionHandler) {
    // Counted from the end of the block: with 0.2 and 0.5 noted the delay is 0.5, and with nothing
    // noted it is 0.
    DispatchQueue::main().asyncAfter(DispatchTime::now() + group.longest_,
                                     std::move(completionHandler));
  }
}
