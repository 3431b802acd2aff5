#include "host/core/ExtensionHost.h"

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/dispatch/MainThread.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSClassRegistry.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSPropertyListSerialization.h"

namespace {

// Says what is missing when the bundle cannot be what the platform loads: a folder with a
// readable property list as its Contents/Info.plist.
void checkBundle(const std::string& bundlePath) {
  std::error_code error;
  if (!std::filesystem::is_directory(bundlePath, error)) {
    throw std::runtime_error("there is no extension bundle at " + bundlePath);
  }
  const std::string plist = bundlePath + "/Contents/Info.plist";
  auto data = NSData::dataWithContentsOfURL(NSURL::fileURLWithPath(plist, false));
  if (!data) throw std::runtime_error("the extension bundle has no readable " + plist);
  try {
    if (!NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr).dictionaryValue())
      throw std::runtime_error(plist + " is not a dictionary");
  } catch (const NSError& failure) {
    throw std::runtime_error(plist + " is not a property list: " + failure.what());
  }
}

}  // namespace

ExtensionHost::ExtensionHost(const std::string& bundlePath) {
  checkBundle(bundlePath);
  NSBundle::setMainBundlePath(bundlePath);
  NSDictionary info = NSBundle::mainBundle()->infoDictionary();
  std::string principal;
  if (auto ext = info.find("NSExtension"); ext != info.end() && ext->second.dictionaryValue()) {
    const NSDictionary& attributes = *ext->second.dictionaryValue();
    auto name = attributes.find("NSExtensionPrincipalClass");
    if (name != attributes.end() && name->second.stringValue())
      principal = *name->second.stringValue();
  }
  if (principal.empty()) {
    throw std::runtime_error("no NSExtensionPrincipalClass in " + bundlePath +
                             "/Contents/Info.plist");
  }
  std::optional<Class> type = NSClassFromString(principal);
  if (!type) throw std::runtime_error("no class named \"" + principal + "\" is registered");
  request({}, [&] { extension_ = std::dynamic_pointer_cast<FIFinderSync>(type->make()); });
  if (!extension_) throw std::runtime_error("\"" + principal + "\" is not a Finder Sync extension");
}

void ExtensionHost::request(FIFinderSyncRequest selection, const std::function<void()>& call) {
  std::exception_ptr failure;
  auto asRequest = [&] {
    FIFinderSyncController::beginRequest(std::move(selection));
    try {
      call();
    } catch (...) {
      failure = std::current_exception();
    }
    FIFinderSyncController::endRequest();
  };
  if (isMainThread()) {
    // Never on the main thread, whose queue the extension's results need.
    std::thread(asRequest).join();
  } else {
    // Already a thread of the host's own (the service's request worker): a thread made and
    // joined for each call would only add its start and its end to every menu.
    asRequest();
  }
  if (failure) std::rethrow_exception(failure);
}

std::shared_ptr<NSMenu> ExtensionHost::menu(long kind, const FIFinderSyncRequest& selection) const {
  std::shared_ptr<NSMenu> menu;
  request(selection, [&] { menu = extension_->menuForMenuKind(static_cast<FIMenuKind>(kind)); });
  return menu;
}

bool ExtensionHost::deliver(const std::shared_ptr<NSMenuItem>& item,
                            const FIFinderSyncRequest& selection) const {
  if (!item || !item->action()) return false;
  request(selection, [&] { extension_->performSelector(*item->action(), item); });
  return true;
}
