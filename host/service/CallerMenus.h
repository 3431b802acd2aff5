// The menus each caller got, kept with the request (selection and targeted folder) they were built
// for, so that an item's action finds them: until the caller releases a menu, a newer menu of the
// same kind replaces it, or the caller leaves the bus (a watch on its name). Main loop only.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/ExtensionHost.h"

struct StoredMenu {
  std::uint64_t id = 0;
  long kind = 0;
  std::shared_ptr<const FIFinderSyncRequest> request;
  std::vector<std::shared_ptr<NSMenuItem>> items;  // by id - 1
  bool deferred = false;  // made for a selection to come: activated only with one
};

class CallerMenus {
 public:
  CallerMenus() = default;
  ~CallerMenus();
  CallerMenus(const CallerMenus&) = delete;
  CallerMenus& operator=(const CallerMenus&) = delete;

  // The bus whose names are watched.
  void setConnection(GDBusConnection* connection) { connection_ = connection; }

  // Keeps `menu` for `caller`, replacing its menu of the same kind; a new menu's id.
  std::uint64_t keep(const std::string& caller, StoredMenu menu);
  // The caller's menu `menuId` and its item `itemId`, which must have an action. Throws
  // RequestError (UnknownMenu, InvalidArgument).
  std::pair<const StoredMenu*, std::shared_ptr<NSMenuItem>> item(const std::string& caller,
                                                                 std::uint64_t menuId,
                                                                 std::uint32_t itemId) const;
  // Forgets the caller's menu `menuId`. Throws RequestError (UnknownMenu).
  void release(const std::string& caller, std::uint64_t menuId);

 private:
  struct Caller {
    guint watch = 0;
    std::vector<StoredMenu> menus;  // at most one of each kind
  };
  void forget(const std::string& caller);

  GDBusConnection* connection_ = nullptr;
  std::map<std::string, Caller> callers_;
  std::uint64_t nextMenuId_ = 1;
};
