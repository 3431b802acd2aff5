// The Finder Sync framework: the base class of an extension's principal class, the controller
// that says what the user selected, and the kinds of menu the host asks for.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/NSImage.h"
#include "platform/appkit/NSMenu.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"

enum FIMenuKind : long {
  FIMenuKindContextualMenuForItems = 0,
  FIMenuKindContextualMenuForContainer = 1,
  FIMenuKindContextualMenuForSidebar = 2,
  FIMenuKindToolbarItemMenu = 3,
};

class FIFinderSync : public NSObject {
 public:
  FIFinderSync() = default;

  // What the host asks of the extension; the defaults offer nothing.
  virtual std::shared_ptr<NSMenu> menuForMenuKind(FIMenuKind kind);
  virtual std::string toolbarItemName() const { return {}; }
  virtual std::string toolbarItemToolTip() const { return {}; }
  virtual std::shared_ptr<NSImage> toolbarItemImage() const { return nullptr; }

  // Action delivery: the host sends a chosen menu item's action ("copyPaths:") with the item as
  // the sender. False when the extension has no method of that name.
  bool respondsToSelector(const SEL& selector) const;
  bool performSelector(const SEL& selector, const id& sender);

 protected:
  // Makes a method reachable by its selector.
  void exposeAction(const SEL& selector, std::function<void(const id&)> method);

 private:
  std::map<SEL, std::function<void(const id&)>> actions_;
};

// What the host says about the request it is handling: the selected items and the folder the
// command is aimed at, either possibly absent (a null list is absent).
struct FIFinderSyncRequest {
  NSURLArray selectedItemURLs;
  std::optional<NSURL> targetedURL;
};

class FIFinderSyncController : public NSObject {
 public:
  // The one controller of this extension.
  static std::shared_ptr<FIFinderSyncController> defaultController();

  void setDirectoryURLs(std::set<NSURL> urls);
  std::set<NSURL> directoryURLs() const;

  // For the request being handled on the calling thread; null when the host gave no list. The list
  // is shared, not copied: holding it keeps it.
  NSURLArray selectedItemURLs() const;
  std::optional<NSURL> targetedURL() const;

  // Host-side: the request this thread is about to make of the extension.
  static void beginRequest(FIFinderSyncRequest request);
  static void endRequest();

 private:
  mutable std::mutex mutex_;
  std::set<NSURL> directories_;
};
