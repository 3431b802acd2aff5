// What every host of the extension does, written once: load the bundle as the platform does (its
// Info.plist names the principal class, which is made by name, once), and make each request with
// the selection that belongs to it, off the main thread, as Finder's calls arrive.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/NSMenu.h"
#include "platform/findersync/FIFinderSync.h"

class ExtensionHost {
 public:
  // Loads the extension from the bundle. Throws std::runtime_error, saying why, when it cannot.
  explicit ExtensionHost(const std::string& bundlePath);

  const std::shared_ptr<FIFinderSync>& extension() const { return extension_; }

  // Runs `call` as one request, during which the controller reports `selection`: on a thread of
  // its own when called from the main thread, else on the calling thread. Returns when it is
  // done; what `call` throws is thrown here.
  static void request(FIFinderSyncRequest selection, const std::function<void()>& call);

  // The extension's menu of that kind for the selection (null when it has none).
  std::shared_ptr<NSMenu> menu(long kind, const FIFinderSyncRequest& selection) const;
  // Sends an item's action to the extension, with the item as sender, as a request with the
  // selection of the request that built the item's menu. False when the item has no action.
  bool deliver(const std::shared_ptr<NSMenuItem>& item, const FIFinderSyncRequest& selection) const;

 private:
  std::shared_ptr<FIFinderSync> extension_;
};
