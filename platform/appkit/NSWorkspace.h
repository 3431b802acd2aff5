// The workspace: opening URLs through the backend. Each URL asked for is recorded, in order, for
// the host, whether or not an application took it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"

class NSWorkspace : public NSObject {
 public:
  static std::shared_ptr<NSWorkspace> sharedWorkspace();

  // Opens the URL with the application that handles its scheme; whether that worked.
  bool openURL(const NSURL& url);

  // The desktop's accessibility display options: animations replaced by plain changes, and
  // colours and edges of more contrast.
  bool accessibilityDisplayShouldReduceMotion() const;
  bool accessibilityDisplayShouldIncreaseContrast() const;

  // The URLs opened so far, oldest first.
  std::vector<NSURL> openedURLs() const;
  void forgetOpenedURLs();
  // The record now; calling the result puts it back (for test fixtures).
  std::function<void()> saveState();

 private:
  mutable std::mutex mutex_;
  std::vector<NSURL> opened_;
};
