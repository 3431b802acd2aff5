// Animation groups. Inside a group's changes block, changes sent through an object's animator
// proxy run over the group's duration on the main queue's clock; the group's completion handler
// runs on the main queue once every animation of the group has ended.
#pragma once

#include <functional>

class NSAnimationContext {
 public:
  static void runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes);
  static void runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes,
                                std::function<void()> completionHandler);
  // The innermost group being built on this thread, or a default context outside any group.
  static NSAnimationContext& currentContext();

  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds; }

  // Called by animator proxies: an animation of the current duration starts now.
  void noteAnimation(double duration);

 private:
  double duration_ = 0.25;
  double longest_ = 0;
};
