// Saves every process-wide control that tests set (the backend in use and the main queue's run
// loop, the simulated desktop's pasteboard, screens, pointer and keys, the main queue's clock, the
// user database, the scriptable applications, the workspace's record and the window observer) and
// puts each back when it goes, however the test ended.
#pragma once

#include <functional>
#include <vector>

class PlatformStateGuard {
 public:
  PlatformStateGuard();
  ~PlatformStateGuard();
  PlatformStateGuard(const PlatformStateGuard&) = delete;
  PlatformStateGuard& operator=(const PlatformStateGuard&) = delete;

 private:
  std::vector<std::function<void()>> restore_;
};
